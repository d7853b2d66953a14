// Feeds arbitrary bytes to the conversion of pictures: it must answer with
// "place as it is", a converted picture or an error, never crash, read out
// of bounds or leak. A converted picture declares the size reported for it,
// within the limit of 100 megapixels.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "convert/convert_picture.h"
#include "placeholders/image_meta.h"

namespace {

[[noreturn]] void failCheck(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto result = imgfill::convert::convertPicture(bytes);
  if (!result) {
    if (result.error().message().empty()) failCheck("error without a message");
    return 0;
  }
  if (!result->has_value()) return 0;
  const imgfill::convert::ConvertedPicture& picture = **result;
  if (picture.extension != ".png" && picture.extension != ".jpg") failCheck("unexpected extension");
  if (picture.widthPx < 1 || picture.heightPx < 1 || picture.widthPx * picture.heightPx > 100'000'000) {
    failCheck("size outside 1 .. 100 megapixels");
  }
  std::istringstream in(picture.bytes);
  const auto meta = imgfill::readImageMeta(in);
  if (!meta) failCheck("converted picture without a readable header");
  if (meta->widthPx != picture.widthPx || meta->heightPx != picture.heightPx) {
    failCheck("reported size differs from the declared one");
  }
  return 0;
}
