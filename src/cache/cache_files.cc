#include "cache/cache_files.h"

#include <array>
#include <filesystem>
#include <system_error>

#include "cache/sha1.h"
#include "platform/paths.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace imgfill {

namespace fs = std::filesystem;

std::string hashURL(std::string_view raw) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (std::uint8_t byte : sha1(raw)) {
    out += hex[byte >> 4];
    out += hex[byte & 0x0f];
  }
  return out;
}

std::string findExistingImage(std::string_view dir, std::string_view hash) {
  static constexpr std::array<std::string_view, 6> extensions = {".jpg", ".png", ".gif",
                                                                 ".bmp", ".tiff", ".webp"};
  for (std::string_view ext : extensions) {
    std::string candidate = paths::joinPath(dir, std::string(hash) + std::string(ext));
    std::error_code ec;
    if (fs::exists(fs::status(pathFromUtf8(candidate), ec))) return candidate;
  }
  return {};
}

Status makeCacheFolder(const std::string& dir) {
  const fs::path target = pathFromUtf8(dir);
  // The usual case, every call after the first: one status query.
  std::error_code existing;
  if (fs::is_directory(target, existing)) return {};
  fs::path current;
  for (const fs::path& part : target) {
    current /= part;
    if (part.empty() || part == current.root_path() || part == "." || part == "..") continue;
    std::error_code ec;
    bool created = fs::create_directory(current, ec);
    if (created) {
      // Created here: 0755 is 0777 under the umask with group and other
      // write taken away.
      fs::permissions(current, fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove, ec);
      continue;
    }
    if (ec) {
      // Another thread may have made it in the meantime.
      std::error_code statusError;
      if (fs::is_directory(current, statusError)) continue;
      return fail("mkdir " + utf8FromPath(current) + ": " + systemErrorText(ec));
    }
    std::error_code statusError;
    if (!fs::is_directory(current, statusError)) {
      return fail("mkdir " + utf8FromPath(current) + ": " +
                  systemErrorText(std::make_error_code(std::errc::not_a_directory)));
    }
  }
  return {};
}

}  // namespace imgfill
