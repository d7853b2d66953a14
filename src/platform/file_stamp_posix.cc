/*
 * Turns the system's file status into a FileStamp, by path or by descriptor, with stampOf as the
 * shared conversion. The caller's stamp is written only on success; a failure returns errno and
 * leaves it alone.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace imgfill {

namespace {

FileStamp stampOf(const struct stat& status) {
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2,000,000,005.
  stamp.modifiedNanoseconds =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  stamp.directory = S_ISDIR(status.st_mode);
  return stamp;
}

}  // namespace

int fileStamp(const std::filesystem::path& path, FileStamp* stamp) {
  struct stat status;
  int result;
  do {
    result = ::stat(path.c_str(), &status);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return errno;
  *stamp = stampOf(status);
  return 0;
}

int fileStampOfDescriptor(int fd, FileStamp* stamp) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  *stamp = stampOf(status);
  return 0;
}

}  // namespace imgfill
