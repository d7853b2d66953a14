// The report must never take the place of a document: a -report path that
// names a file the run reads or writes is refused before any work.
#pragma once

#include <string>

#include "base/error.h"
#include "run/options.h"

namespace imgfill {

// Fails when `reportPath` is the same file (platform/file_identity.h) as an
// input or an output of a run with `opts`: "report PATH: the same file as
// the input NAME" (or "the output NAME"). In folder mode every .docx file
// the run would read, and the output of each, counts. Looks at the disk
// only; a folder that cannot be listed is left for the run to meet.
Status refuseReportOverDocuments(const Options& opts, const std::string& reportPath);

}  // namespace imgfill
