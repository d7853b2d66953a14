#include "cache/image_type.h"


#include "base/picture_format.h"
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
  const PictureFormat format = sniffPicture(data.substr(0, signatureSampleBytes));
  // A download is named TIFF only by its address or its media type: by
  // content the cache has always left it unnamed (and so failed it).
  if (format == PictureFormat::Tiff) return {};
  return std::string(pictureExtension(format));
}

Result<std::string> resolveExtension(std::string_view rawURL, std::string_view contentType,
                                     std::string_view sample) {
  if (std::string ext = sanitizeExt(paths::pathExtension(rawURL)); !ext.empty()) return ext;
  if (std::string ext = contentTypeToExt(contentType); !ext.empty()) return ext;
  if (std::string ext = detectImageExt(sample); !ext.empty()) return ext;
  return fail("unsupported image type for " + std::string(rawURL));
}

}  // namespace imgfill
