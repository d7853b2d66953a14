// What tells one state of a file from another, read in one system call.
#pragma once

#include <cstdint>
#include <filesystem>

namespace imgfill {

// A file's size, modification time and kind. Two stamps of one path that
// compare equal mean the file was, as far as the system records, not
// written in between.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;  // since the system's epoch
  bool directory = false;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path` (following symbolic links). Returns 0, or
// the system's error number. One status call, where std::filesystem's
// file_size and last_write_time take one each.
int fileStamp(const std::filesystem::path& path, FileStamp* stamp);

// The stamp of the file open as descriptor `fd`, without looking up a path.
int fileStampOfDescriptor(int fd, FileStamp* stamp);

}  // namespace imgfill
