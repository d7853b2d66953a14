// Decoded pixels on their way from one picture format to another.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

namespace imgfill::convert {

// The most pixels a picture may declare to be decoded: 100 megapixels, a
// photograph of today's cameras with room to spare, at most 800 MB of
// samples (four channels of 16 bits).
inline constexpr std::uint64_t kMaxPixels = 100'000'000;

// Rows top to bottom, each `width` pixels of `channels` samples (1 grey,
// 2 grey and alpha, 3 RGB, 4 RGBA, alpha not premultiplied), each sample
// one byte, or two in the machine's byte order when bitDepth is 16.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;
  std::uint8_t bitDepth = 8;
  std::vector<std::uint8_t> samples;

  std::size_t rowBytes() const {
    return std::size_t{width} * channels * (bitDepth / 8u);
  }
};

// Refuses a declared size of 0 or above kMaxPixels before anything is
// decoded: "invalid size WxH" or "WxH pixels is more than the limit of
// 100 megapixels".
Status checkDeclaredSize(std::uint64_t width, std::uint64_t height);

// Pixels of the given shape with room for all samples, zero-filled; "out of
// memory" when they cannot be had.
// REQUIRES: checkDeclaredSize passed for width and height.
Result<Pixels> allocatePixels(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                              std::uint8_t bitDepth = 8);

}  // namespace imgfill::convert
