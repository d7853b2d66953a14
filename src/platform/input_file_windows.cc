/*
 * Reads a file through a C runtime descriptor, which open() sets and the destructor closes. Reads
 * at an offset are a seek followed by an ordinary read.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>

namespace imgfill {

InputFile::~InputFile() {
  if (fd_ >= 0) ::_close(fd_);
}

int InputFile::open(const std::filesystem::path& path) {
  fd_ = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd_ < 0 ? errno : 0;
}

int InputFile::read(char* buffer, std::size_t size, std::size_t* got) {
  // _read returns an int, so a 3 GiB request is cut to 1 GiB and *got tells how much came.
  const unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  const int n = ::_read(fd_, buffer, piece);
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int InputFile::readAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got) {
  if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) return errno;
  return read(buffer, size, got);
}

int InputFile::stamp(FileStamp* stamp) { return fileStampOfDescriptor(fd_, stamp); }

}  // namespace imgfill
