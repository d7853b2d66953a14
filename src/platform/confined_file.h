// A file opened for reading only where it lies inside a given folder: the
// pictures folder of -pictures, whose files a document names by links it
// does not control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace imgfill {

// Messages of ConfinedFile::open for a name that leaves its folder, so that
// callers and tests need not spell them.
inline constexpr std::string_view kOutsideFolder = "outside the pictures folder";
inline constexpr std::string_view kLinkOutsideFolder = "a symbolic link leads outside the pictures folder";

// One open regular file. Not thread-safe; move-only in spirit (not
// copyable), closed when destroyed.
class ConfinedFile {
 public:
  ConfinedFile() = default;
  ~ConfinedFile();
  ConfinedFile(const ConfinedFile&) = delete;
  ConfinedFile& operator=(const ConfinedFile&) = delete;

  // Opens for reading the file that `name` (UTF-8) names in `folder`: a
  // path relative to it (separators '/', and '\\' as well on Windows), or an
  // absolute path that leads into it. The file must lie inside `folder` once
  // every ".." and every symbolic link on its way is resolved, and must be a
  // regular file; `folder` itself may be reached through links.
  //
  // Nothing outside `folder` is opened, and nothing that is not a regular
  // file: on POSIX systems each element is looked at before it is opened
  // (symbolic links read and followed here, each opened element checked to
  // be the one looked at), so a FIFO is never waited on and a device never
  // opened (short of one swapped in between the look and the open: it is
  // opened without blocking, found to be another file and closed unread). On Windows the path is opened as a whole, with the system's
  // device names switched off, and checked once open: a link there to a
  // disk file outside the folder is opened, found outside and closed
  // unread.
  //
  // Fails with kOutsideFolder (a ".." above the folder, an absolute path
  // elsewhere), kLinkOutsideFolder, "a folder, not a file", "a data stream,
  // not a file" (on Windows, a ":" past the drive), "a FIFO, not a
  // regular file", "a device, not a regular file", "a socket, not a regular
  // file", "open the pictures folder: <reason>", or the system's reason
  // ("no such file or directory", "too many levels of symbolic links").
  // REQUIRES: not open yet.
  Status open(const std::filesystem::path& folder, std::string_view name);

  // The size of the open file when it was opened.
  std::uint64_t size() const { return size_; }

  // Reads up to `size` bytes; 0 at the end of the file. Fails with the
  // system's reason.
  // REQUIRES: open() succeeded.
  Result<std::size_t> read(char* buffer, std::size_t size);

 private:
  std::intptr_t handle_ = -1;  // the descriptor, or the Windows handle
  std::uint64_t size_ = 0;
};

}  // namespace imgfill
