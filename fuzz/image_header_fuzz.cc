// Feeds arbitrary bytes to the image header reader: it must answer with a
// size or an error, never crash or read out of bounds; a size it accepts
// lies within what its format can declare, and sizing it for the page gives
// finite positive millimetres within the limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "placeholders/image_meta.h"
#include "placeholders/picture.h"

namespace {

[[noreturn]] void failCheck(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  const imgfill::Result<imgfill::imageMeta> meta = imgfill::readImageMeta(in);
  if (!meta) {
    if (meta.error().message().empty()) failCheck("error without a message");
    return 0;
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
  if (!std::isfinite(mm.widthMM) || !std::isfinite(mm.heightMM) || !(mm.widthMM > 0) ||
      !(mm.heightMM > 0) || mm.widthMM > limits.maxImageWidth * slack ||
      mm.heightMM > limits.maxImageHeight * slack) {
    failCheck("picture size not finite, positive and within the limits");
  }
  return 0;
}
