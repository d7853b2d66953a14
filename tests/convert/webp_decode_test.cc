// Animated WebP pictures built chunk by chunk: the first frame as shown on
// its canvas, and a canvas far larger than its frames, which must cost the
// memory of one canvas and no more.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "convert/convert_picture.h"
#include "convert/webp_decode.h"
#include "support/docx/resource_limit.h"
#include "support/sanitizers.h"

namespace imgfill::convert {
namespace {

void putLe(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string chunk(const std::string& tag, const std::string& payload) {
  std::string out = tag;
  putLe(out, static_cast<std::uint32_t>(payload.size()), 4);
  out += payload;
  if (payload.size() % 2 != 0) out += '\0';
  return out;
}

// Lossless 1 x 1 bitstreams (as libwebp writes them): an opaque red pixel
// (200, 30, 30, 255) and a half-transparent green one (30, 200, 30, 128).
const std::string kRedPixel("\x2f\0\0\0\0\x07\x50\x8f\x22\xd7\xa3\xff\x81\x88\xe8\x7f\0", 17);
const std::string kGreenPixel("\x2f\0\0\0\x10\x07\x50\xe4\x7a\xd4\xa3\x80\x81\x88\xe8\x7f\0", 17);

// One ANMF chunk: a 1 x 1 frame at (x, y) (even numbers), shown 100 ms.
std::string frame(std::uint32_t x, std::uint32_t y, const std::string& pixel) {
  std::string header;
  putLe(header, x / 2, 3);
  putLe(header, y / 2, 3);
  putLe(header, 0, 3);    // width - 1
  putLe(header, 0, 3);    // height - 1
  putLe(header, 100, 3);  // duration
  header += '\x02';       // no blending, no disposal
  return chunk("ANMF", header + chunk("VP8L", pixel));
}

// An animation on a canvas of width x height pixels with the given frames.
std::string animation(std::uint32_t width, std::uint32_t height, const std::string& frames) {
  std::string vp8x("\x12\0\0\0", 4);  // animation, alpha
  putLe(vp8x, width - 1, 3);
  putLe(vp8x, height - 1, 3);
  std::string anim;
  putLe(anim, 0xFFFFFFFF, 4);  // background colour: a hint that is not shown
  putLe(anim, 0, 2);           // loop for ever
  const std::string body = "WEBP" + chunk("VP8X", vp8x) + chunk("ANIM", anim) + frames;
  std::string file = "RIFF";
  putLe(file, static_cast<std::uint32_t>(body.size()), 4);
  return file + body;
}

std::uint32_t pixelAt(const Pixels& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * p.width + x) * 4;
  return static_cast<std::uint32_t>(p.samples[at]) << 24 | static_cast<std::uint32_t>(p.samples[at + 1]) << 16 |
         static_cast<std::uint32_t>(p.samples[at + 2]) << 8 | p.samples[at + 3];
}

TEST(WebpAnimation, TheFirstFrameIsShownWhereItStandsOnATransparentCanvas) {
  const std::string webp = animation(4, 3, frame(2, 2, kRedPixel) + frame(0, 0, kGreenPixel));
  auto pixels = decodeWebp(webp);
  ASSERT_TRUE(pixels) << pixels.error().message();
  ASSERT_EQ(pixels->width, 4u);
  ASSERT_EQ(pixels->height, 3u);
  ASSERT_EQ(pixels->channels, 4);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      const std::uint32_t expected = x == 2 && y == 2 ? 0xC81E1EFFu : 0u;
      EXPECT_EQ(pixelAt(*pixels, x, y), expected) << x << "," << y;
    }
  }
}

TEST(WebpAnimation, FramesThatDoNotDecodeFail) {
  std::string broken = kRedPixel;
  broken[0] = 0;  // no lossless signature
  for (const std::string& webp : {animation(4, 3, frame(0, 0, broken)), animation(4, 3, "")}) {
    auto pixels = decodeWebp(webp);
    ASSERT_FALSE(pixels);
    EXPECT_EQ(pixels.error().message().rfind("webp: ", 0), 0u) << pixels.error().message();
  }
}

// The sanitizer reserves terabytes of address space: no limit fits it.
#if defined(__unix__) && !defined(IMGFILL_ADDRESS_SANITIZER)
// A few hundred bytes that declare a canvas of 98 megapixels (392 MB of
// RGBA) with one 1 x 1 frame convert within the memory of that one canvas
// and a margin: the animation decoder's own two canvases do not fit.
TEST(WebpAnimation, AHugeCanvasCostsTheMemoryOfOneCanvas) {
  constexpr std::uint32_t kSide = 9899;  // 97.99 megapixels
  const std::string webp = animation(kSide, kSide, frame(kSide - 1, kSide - 1, kRedPixel) + frame(0, 0, kGreenPixel));
  ASSERT_LT(webp.size(), 256u);
  // The libraries are opened before the limit, as in a run that converted
  // a picture before.
  ASSERT_TRUE(decodeWebp(animation(4, 3, frame(0, 0, kRedPixel))));

  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const std::uint64_t canvas = std::uint64_t{kSide} * kSide * 4;
  Result<std::optional<ConvertedPicture>> converted;
  {
    const docxtest::ResourceLimit limit(RLIMIT_AS, pages * 4096 + canvas + (128u << 20));
    converted = convertPicture(webp);
  }
  ASSERT_TRUE(converted) << converted.error().message();
  ASSERT_TRUE(*converted);
  EXPECT_EQ((*converted)->extension, ".png");
  EXPECT_EQ((*converted)->widthPx, kSide);
  EXPECT_EQ((*converted)->heightPx, kSide);
}
#endif

}  // namespace
}  // namespace imgfill::convert
