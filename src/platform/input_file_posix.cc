/*
 * Reads a file through a POSIX descriptor, onward from its position or at a given offset. open()
 * must succeed first; the descriptor then serves every read and the stamp until the destructor
 * closes it.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace imgfill {

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

int InputFile::open(const std::filesystem::path& path) {
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ < 0 ? errno : 0;
}

int InputFile::read(char* buffer, std::size_t size, std::size_t* got) {
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int InputFile::readAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got) {
  ssize_t n;
  do {
    // pread leaves the descriptor's position alone, so read() goes on from where the last read()
    // stopped.
    n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int InputFile::stamp(FileStamp* stamp) { return fileStampOfDescriptor(fd_, stamp); }

}  // namespace imgfill
