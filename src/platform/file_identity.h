// Which file a path stands for: where a write through it lands, and whether
// two paths are the same file.
#pragma once

#include <filesystem>

namespace imgfill {

// Where a write to `path` goes: the file a symbolic link points to, through
// any chain of links (relative ones taken from the link's folder), so that
// the link stays and its target is renewed. A path that is no link, or a
// link that cannot be read, is its own target.
std::filesystem::path linkTarget(std::filesystem::path path);

// Whether `a` and `b` are one file: the same file on the same device where
// both exist (hard links and symbolic links included), else the same path
// once every symbolic link of either, and of their folders, is followed.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace imgfill
