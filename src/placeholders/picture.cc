#include "placeholders/picture.h"

#include <algorithm>

#include "package/document.h"
#include "layout/text_areas.h"
#include "placeholders/image_meta.h"
#include "placeholders/obtained_picture.h"

namespace imgfill {
namespace {

constexpr double kPixelsPerInch = 96.0;
constexpr double kMillimetersPerInch = 25.4;
constexpr double kFallbackWidthMM = 101.6;
constexpr double kFallbackHeightMM = 76.2;
constexpr double kTwipsPerInch = 1440;

bool plausibleDpi(double dpi) { return dpi >= kLeastPlausibleDpi && dpi <= kMostPlausibleDpi; }

double twipsToMillimeters(double twips) { return twips / kTwipsPerInch * kMillimetersPerInch; }

}  // namespace

double pixelsToMillimeters(std::int64_t px) {
  const double inches = static_cast<double>(px) / kPixelsPerInch;
  return inches * kMillimetersPerInch;
}

PictureSize scaleImage(const PageLimits& limits, std::int64_t widthPx, std::int64_t heightPx) {
  if (widthPx <= 0 || heightPx <= 0) return {kFallbackWidthMM, kFallbackHeightMM};
  double widthMM = pixelsToMillimeters(widthPx);
  double heightMM = pixelsToMillimeters(heightPx);
  // The order of these operations is part of the result: the emitted EMU
  // values are truncated, so a different rounding path changes them.
  double scale = 1;
  if (widthMM > limits.maxImageWidth) scale = limits.maxImageWidth / widthMM;
  heightMM = heightMM * scale;
  widthMM = scale * widthMM;
  if (heightMM > limits.maxImageHeight) {
    widthMM = widthMM * (limits.maxImageHeight / heightMM);
    heightMM = limits.maxImageHeight;
  }
  if (!(widthMM > 0)) widthMM = kFallbackWidthMM;
  if (!(heightMM > 0)) heightMM = kFallbackHeightMM;
  return {widthMM, heightMM};
}

PictureSize naturalSize(const imageMeta& meta) {
  if (meta.widthPx <= 0 || meta.heightPx <= 0) return {kFallbackWidthMM, kFallbackHeightMM};
  const bool declared = plausibleDpi(meta.dotsPerInchX) && plausibleDpi(meta.dotsPerInchY);
  const double dpiX = declared ? meta.dotsPerInchX : kPixelsPerInch;
  const double dpiY = declared ? meta.dotsPerInchY : kPixelsPerInch;
  return {static_cast<double>(meta.widthPx) / dpiX * kMillimetersPerInch,
          static_cast<double>(meta.heightPx) / dpiY * kMillimetersPerInch};
}

PictureSize fitPicture(PictureSize natural, const docx::TextArea& area, const PageLimits& fallback,
                       double widthFraction) {
  const double maxWidth =
      area.widthTwips ? widthFraction * twipsToMillimeters(*area.widthTwips) : fallback.maxImageWidth;
  const double maxHeight = area.heightTwips ? twipsToMillimeters(*area.heightTwips) : fallback.maxImageHeight;
  const double scale = std::min({1.0, maxWidth / natural.widthMM, maxHeight / natural.heightMM});
  PictureSize fitted{natural.widthMM * scale, natural.heightMM * scale};
  // One scale for both sides keeps the aspect ratio; a picture thinner than
  // the last bit of a millimetre still gets some size.
  if (!(fitted.widthMM > 0)) fitted.widthMM = std::min(maxWidth, natural.widthMM);
  if (!(fitted.heightMM > 0)) fitted.heightMM = std::min(maxHeight, natural.heightMM);
  return fitted;
}

namespace {

PictureSize sizeFor(const PictureSizing& sizing, pugi::xml_node para, const imageMeta& meta) {
  return sizing.fitInto
             ? fitPicture(naturalSize(meta), sizing.fitInto->areaOf(para), sizing.limits, sizing.fitWidthFraction)
             : scaleImage(sizing.limits, meta.widthPx, meta.heightPx);
}

}  // namespace

PictureSize measurePicture(const PictureSizing& sizing, pugi::xml_node para, const Picture& picture) {
  return sizeFor(sizing, para, picture.meta);
}

Result<pugi::xml_node> createImageChild(docx::Document& document, const PictureSizing& sizing,
                                        pugi::xml_node para, const docx::PicturePlace& place,
                                        const Picture& picture) {
  const PictureSize size = sizeFor(sizing, para, picture.meta);
  const double widthInches = size.widthMM / kMillimetersPerInch;
  const double heightInches = size.heightMM / kMillimetersPerInch;
  Result<pugi::xml_node> placed =
      document.addPicture(place, picture.media, picture.extension, widthInches, heightInches);
  IMGFILL_RETURN_IF_ERROR_CTX(placed, "add picture " + picture.name);
  return *placed;
}

}  // namespace imgfill
