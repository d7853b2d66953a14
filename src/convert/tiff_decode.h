// TIFF pictures to pixels.
#pragma once

#include <string_view>

#include "base/error.h"
#include "convert/pixels.h"

namespace imgfill::convert {

// Decodes the first page of a TIFF file. Grey and RGB pages of 8 or 16 bits
// per sample, with or without alpha, keep their samples exactly (associated
// alpha is turned into plain alpha); every other kind the library can read
// (palettes, bilevel, YCbCr, CMYK, separate planes, ...) becomes 8-bit RGB,
// or RGBA when it has alpha. Fails with "tiff: <reason>", and refuses a size
// above kMaxPixels before decoding. Thread-safe.
Result<Pixels> decodeTiff(std::string_view data);

}  // namespace imgfill::convert
