// Notes every open of the files it watches, by any process, through the
// kernel's inotify: what a test needs to prove that nothing outside a
// folder was opened. Linux only.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace imgfill::testfiles {

class OpenWatcher {
 public:
  OpenWatcher() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { EXPECT_GE(fd_, 0) << std::strerror(errno); }
  ~OpenWatcher() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatcher(const OpenWatcher&) = delete;
  OpenWatcher& operator=(const OpenWatcher&) = delete;

  // Watches `path` (a file, a FIFO, or a folder and every entry in it).
  void watch(const std::filesystem::path& path) {
    const int wd = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_DONT_FOLLOW);
    ASSERT_GE(wd, 0) << path << ": " << std::strerror(errno);
    watched_[wd] = path;
  }

  // Every open or read seen since the last call, as "PATH[/NAME] opened".
  std::vector<std::string> seen() {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        std::string what = watched_[event->wd].string();
        if (event->len > 0) what += "/" + std::string(event->name);
        events.push_back(what + ((event->mask & IN_OPEN) != 0 ? " opened" : " read"));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return events;
  }

 private:
  int fd_;
  std::map<int, std::filesystem::path> watched_;
};

}  // namespace imgfill::testfiles
