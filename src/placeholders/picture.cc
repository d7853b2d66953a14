#include "placeholders/picture.h"

#include <filesystem>

#include "docx/document.h"
#include "placeholders/image_meta.h"
#include "platform/utf8_path.h"

namespace imgfill {
namespace {

constexpr double kPixelsPerInch = 96.0;
constexpr double kMillimetersPerInch = 25.4;
constexpr double kFallbackWidthMM = 101.6;
constexpr double kFallbackHeightMM = 76.2;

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

Result<pugi::xml_node> createImageChild(docx::Document& document, const PageLimits& limits,
                                        pugi::xml_node para, const std::string& imagePath) {
  const std::filesystem::path path = pathFromUtf8(imagePath);
  Result<imageMeta> meta = loadImageMeta(path);
  if (!meta) return fail(Error::withCause("load image metadata " + imagePath + ": ", meta.error()));
  const PictureSize size = scaleImage(limits, meta->widthPx, meta->heightPx);

  const pugi::xml_node lastBefore = para.last_child();
  Status added = document.addPicture(para, path, size.widthMM / kMillimetersPerInch,
                                     size.heightMM / kMillimetersPerInch);
  if (!added) return fail(Error::withCause("add picture " + imagePath + ": ", added.error()));
  const pugi::xml_node picture = para.last_child();
  if (!picture || picture == lastBefore) {
    return fail("add picture " + imagePath + ": no run was added to the paragraph");
  }
  return picture;
}

}  // namespace imgfill
