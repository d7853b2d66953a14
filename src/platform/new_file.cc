/*
 * Creates a file that must not exist yet and writes blocks at chosen offsets, in a Windows and a
 * POSIX form. create() sets fd_, writeAt() loops until the whole block is written or an error
 * occurs, and close() resets fd_ to -1, which makes further closes harmless.
 */
#include "platform/new_file.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace imgfill {

NewFile::~NewFile() { close(); }

#ifdef _WIN32

// Windows has no pwrite: seek, then write, in pieces its int-sized API takes.
int NewFile::create(const std::filesystem::path& path) {
  close();
  int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

int NewFile::writeAt(std::uint64_t offset, const char* data, std::size_t size) {
  // One seek serves the whole loop, because each _write moves the position past what it wrote.
  if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) return errno;
  while (size > 0) {
    const unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    int n = ::_write(fd_, data, piece);
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int NewFile::close() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  fd_ = -1;
  return ::_close(fd) == 0 ? 0 : errno;
}

#else

int NewFile::create(const std::filesystem::path& path) {
  close();
  int fd;
  do {
    // O_EXCL makes the check and the creation one step, so an existing file is neither opened nor
    // truncated.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  fd_ = fd;
  return 0;
}

int NewFile::writeAt(std::uint64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    // A write may be short, so data, size and offset advance together: 4 of 10 bytes written at
    // offset 100 leaves 6 for offset 104.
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
  // Cleared before closing, so that a second close() cannot hit a number the system has since
  // given to another file.
  fd_ = -1;
  // After a failed close the descriptor is gone all the same (Linux): never
  // retry it.
  return ::close(fd) == 0 ? 0 : errno;
}

#endif

}  // namespace imgfill
