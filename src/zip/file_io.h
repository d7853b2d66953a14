// Whole-file reading for documents and pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/input_file.h"

namespace imgfill::zip {

// The bytes of a file, in a buffer that is never zero-filled: a document of
// hundreds of megabytes costs one copy out of the file, not a fill and a
// copy. Move-only; the bytes do not change once read.
class FileBytes {
 public:
  FileBytes() = default;
  // A copy of bytes made in memory (a converted picture).
  static FileBytes copyOf(std::string_view bytes);
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  friend Result<FileBytes> readWholeFile(const std::filesystem::path& path);
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// The whole content of the file at `path`. Fails with the system's message
// ("No such file or directory", "Is a directory", ...) when it cannot be
// opened or read in full.
Result<FileBytes> readWholeFile(const std::filesystem::path& path);

// A file kept open for reading at any offset: a package is read where its
// entries lie, so that entries that are only copied never have to sit in
// memory whole. Move-only; not thread-safe.
class FileReader {
 public:
  // Fails as readWholeFile does when the file cannot be opened.
  static Result<std::unique_ptr<FileReader>> open(const std::filesystem::path& path);

  // The size of the file when it was opened.
  std::uint64_t size() const { return size_; }

  // The path it was opened by.
  const std::filesystem::path& path() const { return path_; }

  // Reads up to `size` bytes at `offset` into `buffer`; fewer only at the
  // end of the file. Fails with the system's message.
  Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t size);

 private:
  FileReader() = default;
  InputFile in_;
  std::uint64_t size_ = 0;
  std::filesystem::path path_;
};

}  // namespace imgfill::zip
