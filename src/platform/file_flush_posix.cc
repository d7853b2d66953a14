#include "platform/file_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace imgfill {

int flushFile(int fd) {
  // fsync rather than fdatasync: the permission bits and owner taken from
  // a replaced file are part of what must survive.
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void startFlushingFile(int fd) {
#if defined(__linux__)
  // Starts the write-back of every dirty page and returns; a refusal only
  // leaves the whole work to the flush.
  static_cast<void>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(fd);
#endif
}

void FlushStarter::request(int fd) {
#if defined(__linux__)
  std::unique_lock<std::mutex> lock(mu_);
  if (stopping_) return;
  if (!askedBefore_) {
    askedBefore_ = true;
    lock.unlock();
    startFlushingFile(fd);
    return;
  }
  fd_ = fd;
  requested_ = true;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
      // No thread to be had: the request is made here.
      requested_ = false;
      lock.unlock();
      startFlushingFile(fd);
      return;
    }
  }
  wake_.notify_one();
#else
  static_cast<void>(fd);
#endif
}

void FlushStarter::serve() {
#if defined(__linux__)
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    const int fd = fd_;
    lock.unlock();
    startFlushingFile(fd);
    lock.lock();
  }
#endif
}

void FlushStarter::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  stopping_ = false;
  requested_ = false;
}

int flushFolder(const std::filesystem::path& folder) {
  int fd;
  do {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int code = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems (and FUSE ones) cannot sync a folder.
    if (errno != EINVAL && errno != ENOTSUP) code = errno;
    break;
  }
  ::close(fd);
  return code;
}

}  // namespace imgfill
