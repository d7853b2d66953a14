// Decoded pixels on their way from one picture format to another.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/error.h"

namespace imgfill::convert {

// The most pixels a picture may declare to be decoded: 100 megapixels, a
// photograph of today's cameras with room to spare, at most 800 MB of
// samples (four channels of 16 bits).
inline constexpr std::uint64_t kMaxPixels = 100'000'000;

// Leaves new bytes uninitialised: a decoder writes every sample anyway, and a
// picture declared large but cut short then fails without touching the
// memory it was given.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using SampleBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Rows top to bottom, each `width` pixels of `channels` samples (1 grey,
// 2 grey and alpha, 3 RGB, 4 RGBA, alpha not premultiplied), each sample
// one byte, or two in the machine's byte order when bitDepth is 16.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;
  std::uint8_t bitDepth = 8;
  SampleBuffer samples;

  std::size_t rowBytes() const {
    return std::size_t{width} * channels * (bitDepth / 8u);
  }
};

// Refuses a declared size of 0 or above kMaxPixels before anything is
// decoded: "invalid size WxH" or "WxH pixels is more than the limit of
// 100 megapixels".
Status checkDeclaredSize(std::uint64_t width, std::uint64_t height);

// Pixels of the given shape with room for all samples, not yet written;
// "out of memory" when they cannot be had.
// REQUIRES: checkDeclaredSize passed for width and height.
Result<Pixels> allocatePixels(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                              std::uint8_t bitDepth = 8);

}  // namespace imgfill::convert
