/*
 * Starts a child with fork and exec, collects its output through pipes, and reaps it with its exit
 * status and peak memory. runChild() prepares arguments and environment, forks, then reads the
 * streams in one poll loop until they have ended or the time limit passes, and waits for the child
 * after that. Reading the streams together keeps a child from blocking on one full pipe while the
 * parent waits on the other. runImgfill() and directEnvironment() build common inputs for it.
 */
#include "support/process/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace imgfill::proctest {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "runChild: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// The caller's environment with `changes` applied, as "NAME=value" texts.
std::vector<std::string> childEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // Changed variables are left out here whether they are to be replaced or removed; the loop
    // below adds back those with a value. With A=1 and B=2 inherited, A set to 3 and B to nullopt,
    // the result is just A=3.
    if (changes.count(name) == 0) out.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// The pointers refer into `texts`, which must outlive them and stay unmodified. execve needs the
// closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildResult runChild(const ChildRun& run) {
  // Everything the child needs is built before fork: between fork and exec
  // only async-signal-safe calls are allowed (the test may run threads).
  std::string programPath = run.program.string();
  std::vector<std::string> argvTexts;
  argvTexts.push_back(run.argv0.value_or(programPath));
  argvTexts.insert(argvTexts.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv = pointers(argvTexts);
  std::vector<std::string> envTexts = childEnvironment(run.env);
  std::vector<char*> envp = pointers(envTexts);
  const std::string workingDir = run.workingDir.string();

  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the original descriptors in the child at exec, while the copies dup2 makes
  // on 1 and 2 stay open. A leftover write end would keep the stream from ending.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) die("pipe");
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) die("open /dev/null");

  const pid_t pid = ::fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (::dup2(devNull, 0) < 0 || ::dup2(run.stdoutFd >= 0 ? run.stdoutFd : outPipe[1], 1) < 0 ||
        ::dup2(run.stderrFd >= 0 ? run.stderrFd : errPipe[1], 2) < 0) {
      _exit(126);
    }
    if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) _exit(126);
    if (run.addressSpaceLimit) {
      const rlimit limit{*run.addressSpaceLimit, *run.addressSpaceLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (run.inChild) {
      run.inChild();
    } else {
      ::execve(programPath.c_str(), argv.data(), envp.data());
    }
    // Reached when execve fails. _exit skips exit handlers and does not flush the stdio buffers
    // copied from the parent.
    _exit(127);
  }
  ::close(devNull);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (run.stdoutFd >= 0) ::close(run.stdoutFd);
  // One descriptor may serve as both output and error, so it is closed once.
  if (run.stderrFd >= 0 && run.stderrFd != run.stdoutFd) ::close(run.stderrFd);

  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() + run.limit;
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {run.collectFd, POLLIN, 0}};
  std::string* sinks[3] = {&result.out, &result.err, &result.collected};
  const nfds_t count = run.collectFd >= 0 ? 3 : 2;
  int open = static_cast<int>(count);
  while (open > 0) {
    // Taken anew each round, so the limit covers the whole run and a child that keeps writing
    // cannot extend it.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) die("poll");
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // A terminal whose last writer closed it answers EIO, not 0.
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so an ended stream drops out while the others keep
        // their index in `sinks`.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].fd >= 0) ::close(fds[i].fd);
  }

  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  // A child that dies by a signal, such as the SIGKILL sent at the limit, keeps exitStatus -1 and
  // has `signal` set instead.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Linux counts ru_maxrss in kilobytes.
  result.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  return result;
}

ChildResult runImgfill(const std::vector<std::string>& args, const std::filesystem::path& workingDir,
                       const std::map<std::string, std::optional<std::string>>& env) {
  ChildRun run;
  run.program = IMGFILL_EXE;
  run.args = args;
  run.workingDir = workingDir;
  run.env = env;
  return runChild(run);
}

std::map<std::string, std::optional<std::string>> directEnvironment() {
  std::map<std::string, std::optional<std::string>> env;
  // Both spellings are listed because programs differ in which one they read.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    env[name] = std::nullopt;
  }
  return env;
}

}  // namespace imgfill::proctest
