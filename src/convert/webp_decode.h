// WebP pictures to pixels.
#pragma once

#include <string_view>

#include "base/error.h"
#include "convert/pixels.h"

namespace imgfill::convert {

// Decodes a still WebP picture (lossy or lossless), or the first frame of an
// animation as it is shown (the whole canvas). RGBA when the picture
// declares alpha, RGB otherwise. Fails with "webp: ..." for data the
// library refuses, and refuses a size above kMaxPixels before decoding.
// Thread-safe.
Result<Pixels> decodeWebp(std::string_view data);

}  // namespace imgfill::convert
