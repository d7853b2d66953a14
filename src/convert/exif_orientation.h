// The orientation that a JPEG's Exif data gives, and where it is stored.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace imgfill::convert {

struct ExifOrientation {
  unsigned value = 1;       // 1 upright ... 8, as the Exif standard numbers them
  std::size_t offset = 0;   // of the 16-bit value within the JPEG data
  bool bigEndian = false;   // byte order of the Exif data
};

// The orientation entry of the first Exif segment before the image data,
// from its first image file directory; nothing when there is none or the
// data is cut short. Reads only the segments before the image data.
std::optional<ExifOrientation> findExifOrientation(std::string_view jpeg);

}  // namespace imgfill::convert
