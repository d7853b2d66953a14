/*
 * Turns an address into a fixed-length file name and probes a folder for that name under the known
 * extensions.
 */
#include "cache/cache_files.h"

#include <filesystem>
#include <system_error>

#include "base/picture_types.h"
#include "cache/sha1.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace imgfill {

namespace fs = std::filesystem;

std::string hashURL(std::string_view raw) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (std::uint8_t byte : sha1(raw)) {
    // High digit first: byte 0x0a gives "0a".
    out += hex[byte >> 4];
    out += hex[byte & 0x0f];
  }
  return out;
}

std::string findExistingImage(std::string_view dir, std::string_view hash) {
  // The table's order settles duplicates: a ".jpg" wins over a ".png" of the same hash.
  for (const PictureType& type : pictureTypes) {
    std::string candidate = paths::joinPath(dir, std::string(hash) + std::string(type.extension));
    std::error_code ec;
    if (fs::exists(fs::status(pathFromUtf8(candidate), ec))) return candidate;
  }
  return {};
}

}  // namespace imgfill
