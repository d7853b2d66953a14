// The entry point's work: read the command line, run, map the outcome to the
// process's exit status.
#pragma once

namespace imgfill {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitUsage = 2;

// Reads argv, calls Run and returns the exit status: 0 on success or after
// a help request, 1 when the run failed, 2 for a bad command line.
int runCommandLine(int argc, const char* const* argv);

}  // namespace imgfill
