#include "cli/command_line.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/flag_set.h"
#include "cli/option_table.h"
#include "net/redact.h"
#include "platform/console.h"
#include "platform/utf8_path.h"
#include "run/processor.h"
#include "run/report_path.h"
#include "run/run_report.h"
#include "text/quote.h"

namespace imgfill {

int runCommandLine(const std::vector<std::string>& arguments, std::string_view version) {
  // The listing names the program exactly as it was invoked.
  const std::string program = arguments.empty() ? std::string() : arguments.front();
  const std::vector<std::string> args(arguments.empty() ? arguments.end() : arguments.begin() + 1,
                                      arguments.end());

  const auto& table = cli::optionTable();
  const cli::FlagParse parse = cli::parseFlags(table, args);
  switch (parse.outcome) {
    case cli::FlagOutcome::Help:
      writeStderr(cli::formatUsage(program, table));
      return kExitOk;
    case cli::FlagOutcome::Bad:
      writeStderr(parse.message + "\n" + cli::formatUsage(program, table));
      return kExitUsage;
    case cli::FlagOutcome::Ok:
      break;
  }
  if (parse.values.flag("version")) {
    writeStdout("imgfill " + std::string(version) + "\n");
    return kExitOk;
  }

  if (!parse.rest.empty()) {
    // The run reads options only: a document named without -in would
    // otherwise be passed over without a word while the whole folder runs.
    std::string ignored;
    for (const std::string& arg : parse.rest) ignored += (ignored.empty() ? "" : " ") + quoteQ(arg);
    writeStderr("提示：已忽略选项之后的参数 " + ignored + "；处理单个文档请用 -in 指定文档路径\n");
  }

  const std::string& reportPath = parse.values.text("report");
  Options options = cli::optionsFromFlags(parse.values);
  if (!reportPath.empty()) {
    // Status 1, not the bad command line's 2: whether the report would
    // overwrite a document depends on the disk (links, and in folder mode
    // the documents there), not on the options as written; the listing of
    // the options would not help. Nothing is written, no report either: its
    // path is what is wrong.
    if (const Status refused = refuseReportOverDocuments(options, reportPath); !refused) {
      writeStderr(terminalText(refused.error().message(), stderrIsTerminal()) + "\n");
      return kExitRunFailed;
    }
  }
  RunReport report;
  report.localLinksReported = !options.PicturesDir.empty();
  RunSummary summary{std::string(version), std::chrono::system_clock::now(), {}, {}, std::nullopt};
  const auto start = std::chrono::steady_clock::now();
  const Status status = Run(std::move(options), reportPath.empty() ? nullptr : &report);
  // The message may quote the document (a relationship target, say).
  if (!status) writeStderr(terminalText(status.error().message(), stderrIsTerminal()) + "\n");
  if (reportPath.empty()) return status ? kExitOk : kExitRunFailed;

  // The report goes out whatever the run's outcome; failing to write it
  // fails a run that succeeded.
  summary.duration = std::chrono::steady_clock::now() - start;
  summary.finished = std::chrono::system_clock::now();
  if (!status) summary.error = redactAccessKey(status.error().message());
  const Status written = writeReportFile(pathFromUtf8(reportPath), formatReport(report, summary));
  if (!written) writeStderr(wrapError("write report " + reportPath, written.error()).message() + "\n");
  return status && written ? kExitOk : kExitRunFailed;
}

}  // namespace imgfill
