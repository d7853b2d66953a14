// Whole-file reading for documents and pictures.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill::docx {

// The bytes of a file, in a buffer that is never zero-filled: a document of
// hundreds of megabytes costs one copy out of the file, not a fill and a
// copy. Move-only; the bytes do not change once read.
class FileBytes {
 public:
  FileBytes() = default;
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

}  // namespace imgfill::docx
