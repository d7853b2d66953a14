// The resolution that an EXIF block (the TIFF structure inside a JPEG's APP1
// segment) declares for its picture.
#pragma once

#include <optional>
#include <string_view>

namespace imgfill {

// Dots per inch in each direction, as a header declares them.
struct DeclaredResolution {
  double dotsPerInchX = 0;
  double dotsPerInchY = 0;
};

// Reads XResolution, YResolution and ResolutionUnit (inch when absent, or
// centimetre) from the first image directory of `tiff`, the bytes after
// "Exif\0\0". Nothing when the block is cut short or malformed, when a
// resolution is missing or has a zero denominator, or when the unit is
// neither inch nor centimetre: a broken block declares nothing. Reads only
// inside `tiff`.
std::optional<DeclaredResolution> exifResolution(std::string_view tiff);

}  // namespace imgfill
