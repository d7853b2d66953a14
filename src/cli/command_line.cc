#include "cli/command_line.h"

#include <string>
#include <vector>

#include "cli/flag_set.h"
#include "cli/option_table.h"
#include "platform/console.h"
#include "run/processor.h"

namespace imgfill {

int runCommandLine(int argc, const char* const* argv) {
  // The listing names the program exactly as it was invoked.
  const std::string program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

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

  const Status status = Run(cli::optionsFromFlags(parse.values));
  if (!status) {
    writeStderr(status.error().message() + "\n");
    return kExitRunFailed;
  }
  return kExitOk;
}

}  // namespace imgfill
