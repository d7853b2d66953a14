// A file opened for reading, with the system's error numbers: what iostreams
// do not promise to give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/file_stamp.h"

namespace imgfill {

// Each operation returns 0 on success and the system's error number on
// failure. Not thread-safe; one object is one open file.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int open(const std::filesystem::path& path);

  // Reads up to `size` bytes into `buffer`; *got is 0 at the end of the file.
  // REQUIRES: open() succeeded.
  int read(char* buffer, std::size_t size, std::size_t* got);

  // Reads up to `size` bytes at `offset` into `buffer`, in one call where
  // the system has one; *got is 0 at or past the end of the file. Where the
  // system has no such call, read() continues after the bytes read here.
  // REQUIRES: open() succeeded.
  int readAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t* got);

  // The open file's stamp, without looking its path up again.
  // REQUIRES: open() succeeded.
  int stamp(FileStamp* stamp);

 private:
  int fd_ = -1;
};

}  // namespace imgfill
