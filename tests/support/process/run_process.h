// Runs a program as a child process, with its own arguments, working
// directory and extra environment, and captures what it writes and how it
// ends. No shell is involved: arguments reach the program as they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace imgfill::proctest {

struct ChildRun {
  std::filesystem::path program;
  // argv[0] as the program sees it; the program's path when not set.
  std::optional<std::string> argv0;
  std::vector<std::string> args;  // after argv[0]
  std::filesystem::path workingDir;  // the caller's when empty
  // Variables set (or replaced) on top of the caller's environment; an empty
  // optional removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  // A child still running after this long is killed (a hung test should fail,
  // not block the suite); the result then says timedOut.
  std::chrono::seconds limit{120};
  // Descriptors handed to the child as its standard output / error instead
  // of a pipe, e.g. the slave side of a pseudo-terminal; runChild closes them
  // in the caller once the child has started. The result's out / err then
  // stay empty.
  int stdoutFd = -1;
  int stderrFd = -1;
  // A descriptor read alongside the child's output until it ends or fails
  // (a terminal's master side fails once its last writer closed), into the
  // result's `collected`; runChild closes it.
  int collectFd = -1;
  // When set, the child's address space is limited to this many bytes
  // (RLIMIT_AS), as `ulimit -v` does.
  std::optional<std::uint64_t> addressSpaceLimit;
  // When set, the child runs this instead of executing `program`. It must
  // not return, and may only make async-signal-safe calls when the caller
  // runs threads.
  std::function<void()> inChild;
};

struct ChildResult {
  int exitStatus = -1;  // -1 when the child did not exit normally
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
  std::string collected;  // everything read from ChildRun::collectFd
  bool timedOut = false;
  int signal = 0;           // the signal that ended the child, 0 when it exited
  std::uint64_t peakResidentBytes = 0;  // the most memory the child had resident
};

// Starts the child, feeds it an empty standard input, collects both output
// streams until it ends. Aborts the calling test binary only if the child
// cannot be started at all.
ChildResult runChild(const ChildRun& run);

// Environment changes that make a child reach a loopback server directly,
// whatever proxy the machine that runs the tests has configured: every proxy
// variable removed.
std::map<std::string, std::optional<std::string>> directEnvironment();

// The built tool (IMGFILL_EXE) in `workingDir` with `args`.
ChildResult runImgfill(const std::vector<std::string>& args, const std::filesystem::path& workingDir,
                       const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace imgfill::proctest
