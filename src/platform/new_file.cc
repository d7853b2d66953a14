#include "platform/new_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace imgfill {

NewFile::~NewFile() { close(); }

int NewFile::create(const std::filesystem::path& path) {
  close();
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

int NewFile::writeAt(std::uint64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

int NewFile::close() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  fd_ = -1;
  // After a failed close the descriptor is gone all the same (Linux): never
  // retry it.
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace imgfill
