// Sizing of pictures to the page limits and the picture child of a paragraph.
#pragma once

#include <cstdint>
#include <filesystem>

#include <pugixml.hpp>

#include "base/error.h"

namespace imgfill {

namespace docx {
class Document;
}

// Largest picture size in millimetres.
struct PageLimits {
  double maxImageWidth = 157.5;
  double maxImageHeight = 297;
};

struct PictureSize {
  double widthMM;
  double heightMM;
};

// px / 96 * 25.4, the division first.
double pixelsToMillimeters(std::int64_t px);

// Fits a picture of widthPx x heightPx into `limits`, keeping its aspect
// ratio and never enlarging it; 101.6 x 76.2 mm for unknown sizes.
PictureSize scaleImage(const PageLimits& limits, std::int64_t widthPx, std::int64_t heightPx);

}  // namespace imgfill
