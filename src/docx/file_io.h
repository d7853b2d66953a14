// Whole-file reading for documents and pictures.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace imgfill::docx {

// The whole content of the file at `path`. Fails with the system's message
// ("No such file or directory", "Is a directory", ...) when it cannot be
// opened or read in full.
Result<std::string> readWholeFile(const std::filesystem::path& path);

// The path as UTF-8 bytes, the form libzip takes on every platform.
std::string utf8Path(const std::filesystem::path& path);

}  // namespace imgfill::docx
