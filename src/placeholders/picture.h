// Sizing of pictures to the page limits and the picture child of a paragraph.
#pragma once

#include <cstdint>
#include <string>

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
// ratio and never enlarging it; 101.6 x 76.2 mm for unknown sizes. The width
// limit applies first, then the height limit to the reduced height.
// REQUIRES: both limits > 0. Never fails; the result is finite and > 0.
PictureSize scaleImage(const PageLimits& limits, std::int64_t widthPx, std::int64_t heightPx);

// Adds an inline picture of the image file at `imagePath` (UTF-8), sized from
// its header by scaleImage, to `document` and returns the new run (w:r). The
// run stands as the last child of `para`, where the document put it; every
// other child of `para` is as before. The caller moves the run where it
// belongs. Fails with "load image metadata <path>: <cause>" when the header
// cannot be read and "add picture <path>: <cause>" when the document refuses
// the picture; then `para` is unchanged.
// REQUIRES: `para` is a paragraph of `document`. Not thread-safe: it changes
// the document.
Result<pugi::xml_node> createImageChild(docx::Document& document, const PageLimits& limits,
                                        pugi::xml_node para, const std::string& imagePath);

}  // namespace imgfill
