#include "run/report_path.h"

#include <filesystem>

#include "platform/file_identity.h"
#include "platform/utf8_path.h"
#include "run/processor.h"

namespace imgfill {

Status refuseReportOverDocuments(const Options& opts, const std::string& reportPath) {
  const Options normalized = normalizeOptions(opts);
  auto documents = selectDocuments(normalized);
  // The run stops on the same error, and its report says so.
  if (!documents) return {};
  const std::filesystem::path report = pathFromUtf8(reportPath);
  for (const DocumentPaths& document : *documents) {
    if (sameFile(report, pathFromUtf8(document.input))) {
      return fail("report " + reportPath + ": the same file as the input " + document.input);
    }
    // A lock file is skipped, so nothing is written for it.
    if (!normalized.InputPath.empty() || !isOwnerFile(document.input)) {
      if (sameFile(report, pathFromUtf8(document.output))) {
        return fail("report " + reportPath + ": the same file as the output " + document.output);
      }
    }
  }
  return {};
}

}  // namespace imgfill
