// A file that is created new and written at chosen offsets, for writers that
// go back to fill in a header once they know what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace imgfill {

// Each operation returns 0 on success and the system's error number on
// failure. Not thread-safe.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();  // closes the file if it is still open; never removes it
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file at `path` for writing, with the permission bits 0666
  // (before the umask). Fails (EEXIST) when something is there already.
  int create(const std::filesystem::path& path);

  // Writes all of data[0, size) at `offset`, extending the file as needed.
  // REQUIRES: create() succeeded and close() was not called.
  int writeAt(std::uint64_t offset, const char* data, std::size_t size);

  // Closes the file; reports what the system reports on closing (a delayed
  // write error, say). Does nothing when the file is not open.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace imgfill
