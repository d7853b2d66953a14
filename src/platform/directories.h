// Folder creation with every missing parent.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace imgfill {

// Creates `path` and every missing parent folder, each with the permission
// bits 0755 (before the umask) where the file system has them. A folder that
// already exists is no error. On failure the error reads
// "mkdir <folder>: <reason>", naming the folder that could not be made.
// Safe to call from several threads.
Status createDirectories(const std::filesystem::path& path);

}  // namespace imgfill
