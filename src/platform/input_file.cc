/*
 * Reads a file in order through a system descriptor, with one set of methods for Windows and one
 * for other systems. open() stores the descriptor in fd_, read() and stamp() use it, and the
 * destructor closes it unless it is negative.
 */
#include "platform/input_file.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace imgfill {

#ifdef _WIN32

InputFile::~InputFile() {
  if (fd_ >= 0) ::_close(fd_);
}

int InputFile::open(const std::filesystem::path& path) {
  fd_ = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd_ < 0 ? errno : 0;
}

int InputFile::read(char* buffer, std::size_t size, std::size_t* got) {
  // _read returns an int, so one call asks for at most 1 GiB; larger requests come back short.
  const unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  const int n = ::_read(fd_, buffer, piece);
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

#else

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

#endif

int InputFile::stamp(FileStamp* stamp) { return fileStampOfDescriptor(fd_, stamp); }

}  // namespace imgfill
