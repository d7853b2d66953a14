// What paths.cc needs to know of the system's paths: its separators and
// what a path may begin with before its first element (paths_posix.cc,
// paths_windows.cc).
#pragma once

#include <cstddef>
#include <string_view>

namespace imgfill::paths::system {

inline bool isAnySeparator(char c) { return c == '/' || c == '\\'; }

// "C:" at the start of the path, on every system.
inline std::size_t driveLength(std::string_view p) {
  return (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) ? 2 : 0;
}

// The separator joined paths are written with.
extern const char kSeparator;

// Whether a path may begin with a drive ("C:\\pics").
extern const bool kDrivePaths;

bool isSeparator(char c);

// The length of the volume the path starts with: nothing on POSIX; a drive
// ("C:"), a share ("\\\\server\\share") or a long-path prefix with its drive
// ("\\\\?\\C:") on Windows.
std::size_t volumeLength(std::string_view p);

}  // namespace imgfill::paths::system
