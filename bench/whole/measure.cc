// Runs a command and reports what it cost, as the system counts it: the
// wall time from its start to its end, its CPU time and its peak resident
// set size. A launcher of its own, because a process started straight from
// the benchmark's Python would carry the interpreter's pages in its peak,
// and the time of /usr/bin/time's own start would count as the command's.
//
// Usage: measure REPORT COMMAND [ARG ...]
// REPORT receives one line: wall seconds, CPU seconds, peak bytes, exit status.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: measure REPORT COMMAND [ARG ...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    std::perror("spawn");
    return 2;
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait");
    return 2;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  std::fprintf(report, "%.6f %.6f %ld %d\n", wall, cpu, usage.ru_maxrss * 1024L, code);
  return std::fclose(report) == 0 ? 0 : 2;
}
