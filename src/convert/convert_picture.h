// Pictures that a document cannot show as they are, made into ones it can:
// the entry point of this module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill::convert {

struct ConvertedPicture {
  std::string bytes;
  std::string extension;  // ".png" or ".jpg"
  std::int64_t widthPx = 0;
  std::int64_t heightPx = 0;
};

// Nothing when `picture` can be placed as it is: PNG, GIF, and JPEG without
// an Exif orientation other than 1. WebP (the first frame of an animation),
// BMP and TIFF (the first page) become a PNG of the same pixels, alpha
// kept; a JPEG with an orientation of 2 to 8 becomes the same JPEG turned
// upright without re-encoding (see turnJpegUpright). Fails with "image:
// unknown format (<what it looks like>)" for other data, with "webp: ",
// "bmp: ", "tiff: ", "jpeg: " or "png: " errors when decoding or encoding
// fails, and with "load <library>: ..." when a library is missing. A size
// declared above 100 megapixels is refused before anything is decoded; the
// pixels of one picture are held only during the call.
// Thread-safe.
Result<std::optional<ConvertedPicture>> convertPicture(std::string_view picture);

}  // namespace imgfill::convert
