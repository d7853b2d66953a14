// File names cross between the tool's texts, which are UTF-8 everywhere, and
// std::filesystem::path, whose narrow-string forms use the system's code page
// on Windows. Going through std::u8string keeps a Chinese name intact there;
// on POSIX both directions are byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace imgfill {

// The path named by the UTF-8 text `utf8`.
std::filesystem::path pathFromUtf8(std::string_view utf8);

// The path's name as UTF-8, for messages, comparisons and any library that
// takes UTF-8 names.
std::string utf8FromPath(const std::filesystem::path& path);

}  // namespace imgfill
