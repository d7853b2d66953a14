// BMP pictures to pixels.
#pragma once

#include <string_view>

#include "base/error.h"
#include "convert/pixels.h"

namespace imgfill::convert {

// Decodes a Windows or OS/2 bitmap: 1, 4 and 8 bits with a palette (also
// run-length encoded), 16 and 32 bits with default or given channel masks,
// 24 bits; bottom-up or top-down. 8-bit RGB, or RGBA when the picture has
// alpha: an alpha mask, or a 32-bit picture without masks whose fourth
// bytes are not all zero (many programs store alpha there). Fails with
// "bmp: <reason>" for anything broken or cut short, and refuses a size above
// kMaxPixels before decoding. Thread-safe; no library needed.
Result<Pixels> decodeBmp(std::string_view data);

}  // namespace imgfill::convert
