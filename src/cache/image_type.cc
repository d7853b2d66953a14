#include "cache/image_type.h"


#include "base/picture_types.h"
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
  const std::string key = trimmedLower(ext);
  for (const PictureType& type : pictureTypes) {
    if (key == type.extension || (!type.otherSpelling.empty() && key == type.otherSpelling)) {
      return std::string(type.extension);
    }
  }
  return {};
}

std::string contentTypeToExt(std::string_view contentType) {
  const std::string given = trimmedLower(contentType);
  for (const PictureType& type : pictureTypes) {
    if (startsWith(given, type.mediaType)) return std::string(type.extension);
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
