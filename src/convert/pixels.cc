/*
 * Checks a picture's declared size and allocates the sample buffer for it, turning a failed
 * allocation into an error result.
 */
#include "convert/pixels.h"

#include <new>
#include <string>

namespace imgfill::convert {

Status checkDeclaredSize(std::uint64_t width, std::uint64_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0 || width > 0xFFFFFFFFu || height > 0xFFFFFFFFu) {
    return fail("invalid size " + size);
  }
  // Both sides fit in 32 bits by now, so the 64-bit product cannot overflow and slip under the
  // limit.
  if (width * height > kMaxPixels) {
    return fail(size + " pixels is more than the limit of 100 megapixels");
  }
  return {};
}

Result<Pixels> allocatePixels(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                              std::uint8_t bitDepth) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.channels = channels;
  pixels.bitDepth = bitDepth;
  try {
    // SampleBuffer's allocator leaves these bytes uninitialised.
    pixels.samples.resize(pixels.rowBytes() * height);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  return pixels;
}

}  // namespace imgfill::convert
