/*
 * Creates a folder by recursing up to the nearest parent that exists, then making the missing ones
 * on the way back down. The first failure ends the whole chain, and its error names the folder
 * where it happened.
 */
#include "platform/directories.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace imgfill {
namespace {

Error mkdirError(const std::filesystem::path& path, const std::string& reason) {
  return Error("mkdir " + utf8FromPath(path) + ": " + reason);
}

bool isDirectory(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status makeAll(const std::filesystem::path& path) {
  struct stat st {};
  // stat() follows links, so a link to a folder counts as a folder.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(mkdirError(path, systemErrorText(ENOTDIR)));
  }
  // Trailing separators make parent_path() return the path itself.
  std::filesystem::path trimmed = path;
  while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
  const std::filesystem::path parent = trimmed.parent_path();
  // Ends the recursion: the parent of a relative "a" is empty, and "/" is its own parent.
  if (!parent.empty() && parent != trimmed) {
    IMGFILL_RETURN_IF_ERROR(makeAll(parent));
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    // Saved first, because the stat() in isDirectory() may overwrite errno.
    const int errnum = errno;
    // Another process may have made it in the meantime.
    if (isDirectory(path)) return {};
    return fail(mkdirError(path, systemErrorText(errnum)));
  }
  return {};
}

}  // namespace

Status createDirectories(const std::filesystem::path& path) {
  if (path.empty()) return fail(mkdirError(path, systemErrorText(ENOENT)));
  return makeAll(path);
}

}  // namespace imgfill
