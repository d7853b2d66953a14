// Feeds arbitrary bytes to the image header reader: it must answer with a
// size or an error, never crash or read out of bounds; a size it accepts
// lies within what its format can declare, and sizing it for the page gives
// finite positive millimetres within the limits. Read again with the
// resolution, the outcome and the size are the same, the resolution finite
// and not negative, and the natural size fitted into a text area stays
// finite, positive and inside it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "layout/page_geometry.h"
#include "placeholders/image_meta.h"
#include "placeholders/picture.h"

namespace {

[[noreturn]] void failCheck(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

imgfill::Result<imgfill::imageMeta> read(const std::string& bytes, imgfill::HeaderFields fields) {
  std::istringstream in(bytes);
  return imgfill::readImageMeta(in, fields);
}

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const imgfill::Result<imgfill::imageMeta> meta = read(bytes, imgfill::HeaderFields::size);
  const imgfill::Result<imgfill::imageMeta> withResolution =
      read(bytes, imgfill::HeaderFields::sizeAndResolution);
  if (static_cast<bool>(meta) != static_cast<bool>(withResolution)) {
    failCheck("reading the resolution changed the outcome");
  }
  if (!meta) {
    if (meta.error().message().empty()) failCheck("error without a message");
    if (meta.error().message() != withResolution.error().message()) {
      failCheck("reading the resolution changed the error");
    }
    return 0;
  }
  if (meta->dotsPerInchX != 0 || meta->dotsPerInchY != 0) failCheck("resolution read without being asked");
  if (withResolution->widthPx != meta->widthPx || withResolution->heightPx != meta->heightPx) {
    failCheck("reading the resolution changed the size");
  }
  const double dpiX = withResolution->dotsPerInchX;
  const double dpiY = withResolution->dotsPerInchY;
  if (!std::isfinite(dpiX) || !std::isfinite(dpiY) || dpiX < 0 || dpiY < 0) {
    failCheck("resolution not finite and >= 0");
  }

  const bool png = size > 0 && data[0] == 0x89;
  const std::int64_t largest = png ? 0x7FFFFFFF : 0xFFFF;
  const std::int64_t smallest = png ? 1 : 0;
  if (meta->widthPx < smallest || meta->widthPx > largest || meta->heightPx < smallest ||
      meta->heightPx > largest) {
    failCheck("size outside what the format can declare");
  }
  const imgfill::PageLimits limits;
  const imgfill::PictureSize mm = imgfill::scaleImage(limits, meta->widthPx, meta->heightPx);
  // A reduced width is scale x width, which may lie a bit above the limit.
  const double slack = 1 + 1e-12;
  if (!finitePositive(mm.widthMM) || !finitePositive(mm.heightMM) || mm.widthMM > limits.maxImageWidth * slack ||
      mm.heightMM > limits.maxImageHeight * slack) {
    failCheck("picture size not finite, positive and within the limits");
  }

  const imgfill::PictureSize natural = imgfill::naturalSize(*withResolution);
  if (!finitePositive(natural.widthMM) || !finitePositive(natural.heightMM)) {
    failCheck("natural size not finite and positive");
  }
  // A two-column A5 page, and a page that states nothing.
  for (const imgfill::docx::TextArea& area : {imgfill::docx::TextArea{2836.0, 9638.0}, imgfill::docx::TextArea{}}) {
    const imgfill::PictureSize fitted = imgfill::fitPicture(natural, area, limits, 1);
    const double maxWidth = area.widthTwips ? *area.widthTwips / 1440 * 25.4 : limits.maxImageWidth;
    const double maxHeight = area.heightTwips ? *area.heightTwips / 1440 * 25.4 : limits.maxImageHeight;
    if (!finitePositive(fitted.widthMM) || !finitePositive(fitted.heightMM) ||
        fitted.widthMM > maxWidth * slack || fitted.heightMM > maxHeight * slack) {
      failCheck("fitted size not finite, positive and inside the text area");
    }
  }
  return 0;
}
