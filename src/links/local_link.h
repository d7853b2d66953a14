// Links that name a file of the pictures folder (-pictures DIR) instead of
// an address to download.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

// How names of files are read from links.
struct LocalLinkRules {
  bool drivePaths = false;  // "C:\pics\a.png" names a file (as on Windows)
};

// What `raw` names when the run has a pictures folder: nothing when it is
// an address to download, otherwise the name of a file, relative to the
// pictures folder or absolute. The link is trimmed of Unicode white space
// at both ends, as addresses are, and otherwise taken as written (no
// character references are decoded).
//   - Links that begin with "/" or "\" are addresses, as without a pictures
//     folder; so is every link that begins with a scheme ("https:") other
//     than "file:".
//   - "file:" (in any case) followed by "///PATH", "//localhost/PATH" or
//     "/PATH" names the absolute path /PATH, its percent-escapes decoded;
//     with drive paths "file:///C:/pics/a.png" names C:/pics/a.png. What
//     follows a "?" or "#" is no part of the name.
//   - With drive paths, a link that begins with a drive letter, ":" and a
//     separator names that absolute path as written.
//   - Any other link is a relative path ("charts/q3.png", "./a.png").
// Fails for a file URL that names another host ("file url %q names the
// host %q, not this machine"), has no absolute path ("file url %q has no
// absolute path"), holds a malformed percent-escape ("file url %q: malformed
// percent-escape") or an escaped NUL byte ("file url %q names a NUL byte").
// A pure function.
std::optional<Result<std::string>> localPictureName(std::string_view raw, const LocalLinkRules& rules);

}  // namespace imgfill
