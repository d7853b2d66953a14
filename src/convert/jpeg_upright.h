// JPEG photographs turned upright by their Exif orientation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill::convert {

struct UprightJpeg {
  std::string bytes;
  std::uint32_t width = 0, height = 0;  // as shown, after the turn
};

// Turns `jpeg` so that it shows upright without its orientation tag
// (`orientation` 2 to 8): a lossless transform of the compressed blocks, no
// decoding. Rows or columns of partial blocks at the edges that the
// transform would have to move are trimmed (at most 15 pixels of an edge).
// All other segments are kept; the orientation tag is set to 1. Fails with
// "jpeg: <reason>", and refuses a size above kMaxPixels. Thread-safe.
Result<UprightJpeg> turnJpegUpright(std::string_view jpeg, unsigned orientation);

}  // namespace imgfill::convert
