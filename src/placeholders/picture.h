// Sizing of pictures to the page limits and the picture child of a paragraph.
#pragma once

#include <cstdint>

#include <pugixml.hpp>

#include "base/error.h"
#include "layout/page_geometry.h"

namespace imgfill {

namespace docx {
class Document;
class TextAreas;
struct PicturePlace;
}  // namespace docx

struct imageMeta;
struct Picture;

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

// The size a picture has by its own account, as a word processor inserts
// it: px / dots per inch of its header in each direction, 96 per inch where
// the header declares no resolution or an implausible one (either direction
// outside kLeastPlausibleDpi .. kMostPlausibleDpi); 101.6 x 76.2 mm for
// unknown pixel sizes, like scaleImage.
inline constexpr double kLeastPlausibleDpi = 20;
inline constexpr double kMostPlausibleDpi = 10000;
PictureSize naturalSize(const imageMeta& meta);

// Fits `natural` into the text area `area`, keeping the aspect ratio and
// never enlarging: the width at most `widthFraction` x the area's width, the
// height at most the area's height; where the area leaves a value unset, the
// corresponding limit of `fallback` instead.
// REQUIRES: natural sizes > 0, fallback limits > 0, widthFraction in (0, 1].
PictureSize fitPicture(PictureSize natural, const docx::TextArea& area, const PageLimits& fallback,
                       double widthFraction);

// How createImageChild sizes a picture. By default scaleImage with
// `limits`; with `fitInto` set (the -fit rules), naturalSize fitted by
// fitPicture into the text area of the paragraph that receives it.
struct PictureSizing {
  PageLimits limits;
  const docx::TextAreas* fitInto = nullptr;  // of the document being filled
  double fitWidthFraction = 1;               // share of the text width, when fitting
};

// Adds an inline picture of `picture`, sized from its header by `sizing`
// (for the paragraph `para` that receives it), to `document`, puts its run
// (w:r) at `place` and returns that run. Fails with "add picture <name>:
// <cause>" when the document refuses the picture; then nothing has been put
// in.
// REQUIRES: `para` is a paragraph of one of the document's parts and
// `place.parent` is `para` or an element inside it. Not thread-safe: it
// changes the document.
Result<pugi::xml_node> createImageChild(docx::Document& document, const PictureSizing& sizing,
                                        pugi::xml_node para, const docx::PicturePlace& place,
                                        const Picture& picture);

// The size createImageChild gives `picture` in `para`, without adding
// anything.
PictureSize measurePicture(const PictureSizing& sizing, pugi::xml_node para, const Picture& picture);

}  // namespace imgfill
