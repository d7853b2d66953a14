// Lexical path operations: they look only at the text of a path, never at the
// file system. Separators are '/' (and '\\' as well on Windows); results use
// the platform's separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace imgfill::paths {

// The shortest equivalent path: repeated separators and "." elements
// removed, ".." resolved against the element before it (a ".." at the root
// of an absolute path is dropped), no trailing separator. "" gives ".".
std::string cleanPath(std::string_view path);

// `first` and `second` joined with one separator and cleaned; an empty side
// is left out, and two empty sides give "".
std::string joinPath(std::string_view first, std::string_view second);

// Which characters part elements for lastElement: the platform's
// separators, or '/' and '\\' and a leading drive ("C:") on every system, as
// names that may come from either kind of system are read.
enum class Separators { platform, anySystem };

// The last element, trailing separators ignored: "a/b/" gives "b", ""
// gives ".", a path of separators only gives the separator.
std::string lastElement(std::string_view path, Separators separators = Separators::platform);

// The extension of `path`: from its last "." to its end, provided that no
// '/' or '\\' follows that "." (on every system: the text may be an address
// or a name from another system); "" otherwise.
std::string_view pathExtension(std::string_view path);

// Whether the path starts at the root or carries a drive.
bool isAbsolutePath(std::string_view path);

// Whether paths of this system may begin with a drive ("C:\\pics\\a.png"):
// on Windows.
bool drivePaths();

// `target` relative to `base`, both cleaned first, so that
// joinPath(base, result) == cleanPath(target). Nothing when that cannot be
// worked out lexically: one is absolute and the other not, or `base` has
// ".." elements that `target` does not share.
std::optional<std::string> relativePath(std::string_view base, std::string_view target);

}  // namespace imgfill::paths
