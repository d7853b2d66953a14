#include "platform/file_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
