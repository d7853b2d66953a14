/*
 * Checks how a picture's format is told from its first bytes, which file extension belongs to each
 * format, and how unsupported data is named. The tables pair byte strings with the expected
 * answer, and many sit right at the edge of a signature, one byte short or one byte off.
 * sniffPicture yields Other for whatever it does not recognize, and describeOtherFormat then
 * supplies words for such data.
 */
#include "base/picture_format.h"

#include <string>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

using namespace std::string_literals;

TEST(SniffPicture, EachFormatByItsSignatureAlone) {
  // The four bytes after RIFF are a length and may hold any value; the match needs 14 bytes, up to
  // WEBPVP, so WEBPV is one too few. JPEG needs a third byte, FF, behind FF D8. The literal before
  // ftyp is split because the f would otherwise be read as another digit of the hex escape.
  const struct {
    std::string head;
    PictureFormat format;
  } cases[] = {
      {"\x89PNG\r\n\x1A\n"s, PictureFormat::Png},
      {"\x89PNG\r\n\x1A"s, PictureFormat::Other},  // cut short
      {"GIF87a"s, PictureFormat::Gif},
      {"GIF89a\x01\0"s, PictureFormat::Gif},
      {"GIF88a"s, PictureFormat::Other},
      {"\xFF\xD8\xFF\xE0"s, PictureFormat::Jpeg},
      {"\xFF\xD8\xFF"s, PictureFormat::Jpeg},
      {"\xFF\xD8"s, PictureFormat::Other},  // no marker after the start of image
      {"\xFF\xD8\x00\xFF\xC0"s, PictureFormat::Other},
      {"RIFF\x24\0\0\0WEBPVP8 "s, PictureFormat::Webp},
      {"RIFF\0\0\0\0WEBPVP8L"s, PictureFormat::Webp},
      {"RIFF\0\0\0\0WEBPVP"s, PictureFormat::Webp},
      {"RIFF\0\0\0\0WEBPV"s, PictureFormat::Other},
      {"RIFF\0\0\0\0WEBPXX"s, PictureFormat::Other},
      {"RIFF\0\0\0\0WAVEfmt "s, PictureFormat::Other},
      {"BM"s, PictureFormat::Bmp},
      {"II*\0"s, PictureFormat::Tiff},
      {"MM\0*"s, PictureFormat::Tiff},
      {"II+\0"s, PictureFormat::Tiff},
      {"MM\0+"s, PictureFormat::Tiff},
      {"MM\0"s, PictureFormat::Other},
      {"<!doctype html>"s, PictureFormat::Other},
      {""s, PictureFormat::Other},
      {"\0\0\0\x1c" "ftypavif"s, PictureFormat::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniffPicture(c.head), c.format) << c.head;
    // What follows a signature does not matter.
    if (c.format != PictureFormat::Other) {
      EXPECT_EQ(sniffPicture(c.head + "\0\xFF tail"s), c.format) << c.head;
    }
  }
}

// The cache look-up finds files by these exact spellings, so .jpeg in place of .jpg would make
// stored pictures unfindable. Other has no extension, which leaves it without a cache name.
TEST(SniffPicture, ExtensionsAreThoseOfTheCache) {
  EXPECT_EQ(pictureExtension(PictureFormat::Jpeg), ".jpg");
  EXPECT_EQ(pictureExtension(PictureFormat::Png), ".png");
  EXPECT_EQ(pictureExtension(PictureFormat::Gif), ".gif");
  EXPECT_EQ(pictureExtension(PictureFormat::Bmp), ".bmp");
  EXPECT_EQ(pictureExtension(PictureFormat::Tiff), ".tiff");
  EXPECT_EQ(pictureExtension(PictureFormat::Webp), ".webp");
  EXPECT_EQ(pictureExtension(PictureFormat::Other), "");
}

TEST(DescribeOtherFormat, WhatTheBytesLookLike) {
  // Markup is matched without regard to case and past a leading newline or XML declaration. A bare
  // comment settles nothing, so it falls back to the hex form, which shows at most four bytes, or
  // fewer when the data is shorter.
  const struct {
    std::string head;
    std::string described;
  } cases[] = {
      {""s, "empty file"},
      {"\0\0\0\x1c" "ftypavif"s, "AVIF"},
      {"\0\0\0\x18" "ftypheic"s, "HEIF"},
      {"\0\0\1\0\1\0"s, "ICO"},
      {"%PDF-1.7"s, "PDF"},
      {"8BPS\0\1"s, "PSD"},
      {"\xFF\x4F\xFF\x51"s, "JPEG 2000"},
      {"\xFF\x0A"s, "JPEG XL"},
      {"<?xml version=\"1.0\"?><SVG width=\"1\"/>"s, "SVG"},
      {"\n<!DOCTYPE HTML><p>"s, "HTML"},
      {"<!--x-->"s, "first bytes 3c 21 2d 2d"},
      {"\xFF\xD8"s, "first bytes ff d8"},
  };
  for (const auto& c : cases) EXPECT_EQ(describeOtherFormat(c.head), c.described) << c.head;
}

}  // namespace
}  // namespace imgfill
