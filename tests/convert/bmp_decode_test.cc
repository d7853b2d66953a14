// Bitmaps that Pillow does not write, built byte by byte: run-length
// encoding, channel masks, top-down rows, the OS/2 header, and broken files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/bmp_decode.h"

namespace imgfill::convert {
namespace {

void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

struct BmpSpec {
  std::int32_t width = 2, height = 2;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint32_t> masks;    // after a 40-byte header
  std::string pixels;
};

// A file with a 40-byte header.
std::string bmp(const BmpSpec& b) {
  std::string info;
  put32(info, 40);
  put32(info, static_cast<std::uint32_t>(b.width));
  put32(info, static_cast<std::uint32_t>(b.height));
  put16(info, 1);
  put16(info, b.bits);
  put32(info, b.compression);
  put32(info, static_cast<std::uint32_t>(b.pixels.size()));
  put32(info, 2835);
  put32(info, 2835);
  put32(info, static_cast<std::uint32_t>(b.palette.size()));
  put32(info, 0);
  for (std::uint32_t m : b.masks) put32(info, m);
  for (std::uint32_t c : b.palette) put32(info, c);
  std::string file = "BM";
  put32(file, static_cast<std::uint32_t>(14 + info.size() + b.pixels.size()));
  put32(file, 0);
  put32(file, static_cast<std::uint32_t>(14 + info.size()));
  return file + info + b.pixels;
}

std::vector<std::uint8_t> rgb(std::initializer_list<std::uint32_t> colours) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t c : colours) {
    out.push_back(static_cast<std::uint8_t>(c >> 16));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

std::vector<std::uint8_t> samplesOf(const Pixels& pixels) {
  return {pixels.samples.begin(), pixels.samples.end()};
}

const std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

TEST(DecodeBmp, LayoutsDecodeToTheirPixels) {
  const struct {
    const char* what;
    std::string file;
    std::uint32_t width, height;
    std::vector<std::uint8_t> samples;  // RGB, top row first
  } cases[] = {
      // Bottom-up rows, each padded to 4 bytes; pixels stored B, G, R.
      {"24 bits, bottom-up", bmp({2, 2, 24, 0, {}, {}, std::string("\xff\0\0\0\xff\0\0\0", 8) +
                                                        std::string("\0\0\xff\xff\xff\xff\0\0", 8)}),
       2, 2, rgb({kRed, kWhite, kBlue, kGreen})},
      {"24 bits, top-down", bmp({2, -2, 24, 0, {}, {}, std::string("\xff\0\0\0\xff\0\0\0", 8) +
                                                         std::string("\0\0\xff\xff\xff\xff\0\0", 8)}),
       2, 2, rgb({kBlue, kGreen, kRed, kWhite})},
      // 5-6-5 masks: red 0xF800, green 0x07E0, blue 0x001F.
      {"16 bits with masks", bmp({2, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, std::string("\x00\xf8\xe0\x07", 4)}),
       2, 1, rgb({kRed, kGreen})},
      // Default 5-5-5: 0x7C00 red, 0x001F blue.
      {"16 bits, default masks", bmp({2, 1, 16, 0, {}, {}, std::string("\x00\x7c\x1f\x00", 4)}), 2, 1,
       rgb({kRed, kBlue})},
      // Two pixels per byte, first pixel in the high half.
      {"4 bits with a palette", bmp({3, 1, 4, 0, {kBlack, kRed, kGreen}, {}, std::string("\x12\x00\x00\x00", 4)}), 3,
       1, rgb({kRed, kGreen, kBlack})},
      {"1 bit", bmp({3, 1, 1, 0, {kWhite, kBlue}, {}, std::string("\xa0\0\0\0", 4)}), 3, 1,
       rgb({kBlue, kWhite, kBlue})},
      // RLE8: a run of 3 of index 1, end of line; literal 2 indices 2,1 (padded), end of picture.
      {"run-length 8 bits", bmp({3, 2, 8, 1, {kBlack, kRed, kGreen}, {},
                                 std::string("\x03\x01\x00\x00\x00\x03\x02\x01\x02\x00\x00\x01", 12)}),
       3, 2, rgb({kGreen, kRed, kGreen, kRed, kRed, kRed})},
      // RLE4: a run of 3 alternating 1, 2; end of line; a move one pixel right
      // (skipped pixels keep index 0), one pixel of index 2, end of picture.
      {"run-length 4 bits", bmp({3, 2, 4, 2, {kBlack, kRed, kGreen}, {},
                                 std::string("\x03\x12\x00\x00\x00\x02\x01\x00\x01\x20\x00\x01", 12)}),
       3, 2, rgb({kBlack, kGreen, kBlack, kRed, kGreen, kRed})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pixels = decodeBmp(c.file);
    ASSERT_TRUE(pixels) << pixels.error().message();
    EXPECT_EQ(pixels->width, c.width);
    EXPECT_EQ(pixels->height, c.height);
    EXPECT_EQ(pixels->channels, 3);
    EXPECT_EQ(samplesOf(*pixels), c.samples);
  }
}

TEST(DecodeBmp, AlphaComesFromAMaskOrFromFourthBytesThatAreNotAllZero) {
  // B, G, R, A little-endian words.
  const std::string words = std::string("\x10\x20\x30\x80\x40\x50\x60\xff", 8);
  auto withAlpha = decodeBmp(bmp({2, 1, 32, 0, {}, {}, words}));
  ASSERT_TRUE(withAlpha) << withAlpha.error().message();
  EXPECT_EQ(withAlpha->channels, 4);
  EXPECT_EQ(samplesOf(*withAlpha), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0x80, 0x60, 0x50, 0x40, 0xff}));

  auto unused = decodeBmp(bmp({2, 1, 32, 0, {}, {}, std::string("\x10\x20\x30\0\x40\x50\x60\0", 8)}));
  ASSERT_TRUE(unused) << unused.error().message();
  EXPECT_EQ(unused->channels, 3);
  EXPECT_EQ(samplesOf(*unused), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));

  // Alpha in the low byte, colour above it.
  auto masked = decodeBmp(bmp({1, 1, 32, 6, {}, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
                               std::string("\x40\x30\x20\x10", 4)}));
  ASSERT_TRUE(masked) << masked.error().message();
  EXPECT_EQ(masked->channels, 4);
  EXPECT_EQ(samplesOf(*masked), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x40}));
}

TEST(DecodeBmp, TheOs2HeaderWithThreeBytePaletteEntries) {
  std::string file = "BM";
  put32(file, 14 + 12 + 6 + 4);
  put32(file, 0);
  put32(file, 14 + 12 + 6);
  put32(file, 12);
  put16(file, 2);
  put16(file, 1);
  put16(file, 1);
  put16(file, 8);
  file += std::string("\x00\x00\xff\xff\x00\x00", 6);  // red, blue as B, G, R
  file += std::string("\x01\x00\x00\x00", 4);
  auto pixels = decodeBmp(file);
  ASSERT_TRUE(pixels) << pixels.error().message();
  EXPECT_EQ(samplesOf(*pixels), rgb({kBlue, kRed}));
}

TEST(DecodeBmp, BrokenFilesFail) {
  const struct {
    const char* what;
    std::string file;
    std::string message;
  } cases[] = {
      {"cut short", bmp({4, 4, 24, 0, {}, {}, std::string(10, '\0')}), "bmp: truncated pixel data"},
      {"no palette", bmp({2, 1, 8, 0, {}, {}, std::string(4, '\0')}), "bmp: missing palette"},
      {"embedded JPEG", bmp({2, 1, 24, 4, {}, {}, std::string(8, '\0')}),
       "bmp: unsupported compression 4 with 24 bits per pixel"},
      {"zero width", bmp({0, 1, 24, 0, {}, {}, ""}), "bmp: invalid size 0x1"},
      {"mask with gaps", bmp({1, 1, 16, 3, {}, {0x0F0F, 0x00F0, 0x000F}, std::string(4, '\0')}),
       "bmp: channel mask with gaps"},
      {"run past the data", bmp({2, 2, 8, 1, {kRed}, {}, std::string("\x02", 1)}), "bmp: truncated run-length data"},
      {"header cut short", std::string("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18), "bmp: truncated header"},
  };
  for (const auto& c : cases) {
    auto pixels = decodeBmp(c.file);
    ASSERT_FALSE(pixels) << c.what;
    EXPECT_EQ(pixels.error().message(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace imgfill::convert
