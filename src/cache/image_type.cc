#include "cache/image_type.h"

#include <array>
#include <utility>

#include "platform/paths.h"
#include "text/unicode.h"

namespace imgfill {

namespace {

// Lower-casing ASCII is enough: no other letter lower-cases into the ASCII
// letters these tables hold.
std::string trimmedLower(std::string_view text) { return asciiLower(trimUnicodeSpace(text)); }

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string sanitizeExt(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> table = {{
      {".jpg", ".jpg"},
      {".jpeg", ".jpg"},
      {".png", ".png"},
      {".gif", ".gif"},
      {".bmp", ".bmp"},
      {".tif", ".tiff"},
      {".tiff", ".tiff"},
      {".webp", ".webp"},
  }};
  std::string key = trimmedLower(ext);
  for (const auto& [from, to] : table) {
    if (key == from) return std::string(to);
  }
  return {};
}

std::string contentTypeToExt(std::string_view contentType) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> table = {{
      {"image/jpeg", ".jpg"},
      {"image/png", ".png"},
      {"image/gif", ".gif"},
      {"image/bmp", ".bmp"},
      {"image/tiff", ".tiff"},
      {"image/webp", ".webp"},
  }};
  std::string type = trimmedLower(contentType);
  for (const auto& [prefix, ext] : table) {
    if (startsWith(type, prefix)) return std::string(ext);
  }
  return {};
}

std::string detectImageExt(std::string_view data) {
  data = data.substr(0, signatureSampleBytes);
  using namespace std::string_view_literals;
  if (startsWith(data, "\xFF\xD8\xFF"sv)) return ".jpg";
  if (startsWith(data, "\x89PNG\r\n\x1A\n"sv)) return ".png";
  if (startsWith(data, "GIF87a"sv) || startsWith(data, "GIF89a"sv)) return ".gif";
  if (startsWith(data, "BM"sv)) return ".bmp";
  if (data.size() >= 14 && startsWith(data, "RIFF"sv) && data.substr(8, 6) == "WEBPVP"sv) {
    return ".webp";
  }
  return {};
}

Result<std::string> resolveExtension(std::string_view rawURL, std::string_view contentType,
                                     std::string_view sample) {
  if (std::string ext = sanitizeExt(paths::pathExtension(rawURL)); !ext.empty()) return ext;
  if (std::string ext = contentTypeToExt(contentType); !ext.empty()) return ext;
  if (std::string ext = detectImageExt(sample); !ext.empty()) return ext;
  return fail("unsupported image type for " + std::string(rawURL));
}

}  // namespace imgfill
