// Pixels to a PNG file.
#pragma once

#include <string>

#include "base/error.h"
#include "convert/pixels.h"

namespace imgfill::convert {

// A PNG holding exactly `pixels` (same channels and bit depth), or
// "png: <reason>". Thread-safe.
Result<std::string> encodePng(const Pixels& pixels);

}  // namespace imgfill::convert
