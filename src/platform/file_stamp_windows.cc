/*
 * Builds a FileStamp from std::filesystem queries when given a path, and from one _fstat64 call
 * when given a descriptor.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace imgfill {

int fileStamp(const std::filesystem::path& path, FileStamp* stamp) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return ec.value();
  // Fields are stored as they are learned, so a later failure can leave *stamp partly filled.
  stamp->directory = std::filesystem::is_directory(status);
  // A directory gets size 0 without calling file_size, whose answer for one is left to the
  // implementation.
  stamp->size = stamp->directory ? 0 : std::filesystem::file_size(path, ec);
  if (ec) return ec.value();
  const auto modified = std::filesystem::last_write_time(path, ec);
  if (ec) return ec.value();
  stamp->modifiedNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
  return 0;
}

int fileStampOfDescriptor(int fd, FileStamp* stamp) {
  struct _stat64 status;
  if (::_fstat64(fd, &status) != 0) return errno;
  stamp->size = static_cast<std::uint64_t>(status.st_size);
  stamp->modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtime) * 1'000'000'000;
  stamp->directory = (status.st_mode & _S_IFDIR) != 0;
  return 0;
}

}  // namespace imgfill
