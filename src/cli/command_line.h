// The entry point's work: read the command line, run, map the outcome to the
// process's exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace imgfill {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitUsage = 2;

// Reads the command line (`arguments`: the invocation name first, then the
// arguments, all UTF-8), calls Run and returns the exit status: 0 on success
// or after a help request, 1 when the run failed, 2 for a bad command line.
// With -version it prints "imgfill `version`" on standard output instead of
// running, and returns 0. With -report FILE it writes the run's report to
// FILE when the run ends, also after a failure; when that write fails it
// prints "write report FILE: ..." and returns 1.
int runCommandLine(const std::vector<std::string>& arguments, std::string_view version);

}  // namespace imgfill
