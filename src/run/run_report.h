// The machine-readable account of a run (-report FILE): what became of each
// document, the run's totals and its duration, as one JSON document. The
// run fills the records on its one thread; the command line writes them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace imgfill {

enum class DocumentStatus {
  Filled,          // saved and checked
  NoPlaceholders,  // nothing to fill: no output written
  Failed,          // the run stopped on this document
};

// A link whose picture was not obtained, and why.
struct FailedLink {
  std::string link;    // as written in the document, access key redacted
  std::string reason;  // the error's message, access key redacted
};

// One document, as far as the run got with it.
struct DocumentRecord {
  std::string input;
  std::string output;  // where the filled document goes; written only when Filled
  DocumentStatus status = DocumentStatus::Failed;
  std::string error;               // Failed: the message that stopped the run
  std::vector<std::string> links;  // distinct links in order of first appearance, redacted
  std::size_t pictures = 0;        // links whose picture was obtained
  std::vector<FailedLink> failedLinks;  // in the order of `links`
  // The links that named files of the pictures folder, in the order of
  // `links`; the others were addresses to download. Reported only for runs
  // with a pictures folder (`localLinksReported`).
  std::vector<std::string> localLinks;
};

// What the run did, filled in as it goes: one record per document that was
// started, in processing order. Not thread-safe: the run's thread alone
// writes it.
struct RunReport {
  std::vector<DocumentRecord> documents;
  // The run had a pictures folder: each document says which of its links
  // named files ("local_links"), and the totals count them.
  bool localLinksReported = false;
};

// What the report says about the run as a whole besides its documents.
struct RunSummary {
  std::string version;  // of the tool
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point finished;
  std::chrono::steady_clock::duration duration{};  // measured, not finished - started
  std::optional<std::string> error;  // the error that stopped the run
};

// The report as JSON text (UTF-8, two-space indentation, a final line feed),
// with the totals summed over the documents. Bytes that are not UTF-8 (of a
// file name, say) come out as U+FFFD.
std::string formatReport(const RunReport& report, const RunSummary& summary);

// Writes `text` to `path` atomically: into a new file beside it, flushed and
// renamed over `path` only once it is complete, so that a reader sees the
// old file or the whole new one, never a part. A `path` that is a symbolic
// link stays one: the file it points to is replaced. On failure nothing at
// `path` changed and the temporary file is gone.
Status writeReportFile(const std::filesystem::path& path, const std::string& text);

}  // namespace imgfill
