/*
 * Turns the records a run gathered into one JSON text and puts finished text on disk as a whole
 * file. formatReport walks the documents once, adding to the totals while documentJson renders
 * each record, then lays out the run's own fields with the document list last. writeReportFile
 * knows nothing of JSON and shares no state with the formatting; the first step that fails ends it
 * with a message naming the path the caller gave, not the file a link leads to.
 */
#include "run/run_report.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/file_identity.h"
#include "platform/pending_file.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace imgfill {
namespace {

using Json = nlohmann::ordered_json;

const char* statusName(DocumentStatus status) {
  switch (status) {
    case DocumentStatus::Filled:
      return "filled";
    case DocumentStatus::NoPlaceholders:
      return "no-placeholders";
    case DocumentStatus::Failed:
      return "failed";
  }
  // Only a value that is none of the enumerators gets here.
  return "failed";
}

// "2026-12-16T05:12:07.123Z", in UTC: the fixed width lets merged reports
// compare times as texts.
std::string utcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor rounds towards the earlier time, so the time of day below cannot be negative: 1 ms
  // before 1970 gives 1969-12-31 and 23:59:59.999, where truncation would give day 0 and a
  // remainder of -1 ms.
  const auto millisecond = floor<milliseconds>(when);
  const auto day = floor<days>(millisecond);
  const year_month_day date{day};
  const hh_mm_ss time{millisecond - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

// The ordered JSON type keeps keys as inserted, so the order of these statements is the order in
// the file.
Json documentJson(const DocumentRecord& doc, bool localLinks) {
  Json failed = Json::array();
  for (const FailedLink& f : doc.failedLinks) failed.push_back({{"link", f.link}, {"reason", f.reason}});
  Json out = {{"input", doc.input}, {"output", doc.output}, {"status", statusName(doc.status)}};
  // The key is present for each document; text left in the record's error is dropped unless the
  // status is Failed.
  out["error"] = doc.status == DocumentStatus::Failed ? Json(doc.error) : Json(nullptr);
  out["links"] = doc.links;
  out["pictures"] = doc.pictures;
  out["failed_links"] = std::move(failed);
  // A missing key means the run had no pictures folder, while an empty list means that no link
  // named a file in it.
  if (localLinks) out["local_links"] = doc.localLinks;
  return out;
}

}  // namespace

std::string formatReport(const RunReport& report, const RunSummary& summary) {
  std::size_t filled = 0, empty = 0, failed = 0, links = 0, pictures = 0, failedLinks = 0, localLinks = 0;
  Json documents = Json::array();
  for (const DocumentRecord& doc : report.documents) {
    // Each comparison adds 0 or 1: two filled documents and a failed one give 2, 0 and 1.
    filled += doc.status == DocumentStatus::Filled;
    empty += doc.status == DocumentStatus::NoPlaceholders;
    failed += doc.status == DocumentStatus::Failed;
    links += doc.links.size();
    pictures += doc.pictures;
    failedLinks += doc.failedLinks.size();
    localLinks += doc.localLinks.size();
    documents.push_back(documentJson(doc, report.localLinksReported));
  }
  Json out;
  out["imgfill"] = summary.version;
  out["started"] = utcTimestamp(summary.started);
  out["finished"] = utcTimestamp(summary.finished);
  out["duration_seconds"] = std::chrono::duration<double>(summary.duration).count();
  out["error"] = summary.error ? Json(*summary.error) : Json(nullptr);
  out["totals"] = {{"documents", report.documents.size()},
                   {"filled", filled},
                   {"no_placeholders", empty},
                   {"failed", failed},
                   {"links", links},
                   {"pictures", pictures},
                   {"failed_links", failedLinks}};
  if (report.localLinksReported) out["totals"]["local_links"] = localLinks;
  out["documents"] = std::move(documents);
  // The default error handler would throw on bytes that are not UTF-8, and the whole report would
  // be lost over one file name.
  return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Status writeReportFile(const std::filesystem::path& path, const std::string& text) {
  // Through a symbolic link, as outputs are: the link stays.
  const std::filesystem::path target = linkTarget(path.lexically_normal());
  // A bare name such as report.json has no parent path; it stands for the current folder.
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // A file of its own that takes the report's place whole, or not at all.
  PendingFile file;
  if (int code = file.create(folder, "." + utf8FromPath(target.filename())); code != 0) {
    return fail("create " + utf8FromPath(path) + ": " + systemErrorText(code));
  }
  if (int code = file.writeAt(0, text.data(), text.size()); code != 0) {
    return fail("write " + utf8FromPath(path) + ": " + systemErrorText(code));
  }
  if (int code = file.replace(target); code != 0) {
    return fail("put " + utf8FromPath(path) + " in place: " + systemErrorText(code));
  }
  return {};
}

}  // namespace imgfill
