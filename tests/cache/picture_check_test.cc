// Whole pictures and every way of cutting them short: the end marks are
// found by following each format's structure, whatever piece sizes the
// bytes arrive in.
#include "cache/picture_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace imgfill {
namespace {

using namespace std::string_literals;

// A PNG whose pixel data happen to hold the letters of the end chunk.
const std::string kPng =
    "\x89PNG\r\n\x1A\n"
    "\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xde"
    "\0\0\0\x08IDATxxIENDxx\x01\x02\x03\x04"
    "\0\0\0\0IEND\xae\x42\x60\x82"s;

// A JPEG with an Exif thumbnail (a JPEG of its own, end marker included)
// and entropy-coded data with a stuffed byte and a restart marker.
const std::string kJpeg =
    "\xFF\xD8"
    "\xFF\xE1\0\x0C" "Exif\xFF\xD8\xFF\xD9\0\0"
    "\xFF\xDB\0\x04\x01\x02"
    "\xFF\xFF\xC0\0\x05\x08\0\x01"
    "\xFF\xDA\0\x04\x01\x02"
    "\x12\xFF\x00\x34\xFF\xD0\x56"
    "\xFF\xD9"s;

// A GIF with a colour table, an extension, and image data holding the
// trailer's byte.
const std::string kGif =
    "GIF89a\x01\0\x01\0\x80\0\0"
    "\0\0\0\xff\xff\xff"
    "\x21\xF9\x04\x01\0\0\0\0"
    ",\0\0\0\0\x01\0\x01\0\0"
    "\x02\x02\x3B\x01\0"
    ";"s;

std::string checked(const std::string& bytes, std::size_t piece) {
  PictureCheck check;
  for (std::size_t at = 0; at < bytes.size(); at += piece) check.add(std::string_view(bytes).substr(at, piece));
  return check.missingEnd();
}

TEST(PictureCheck, WholePicturesPassAndEveryCutIsNoticed) {
  const struct {
    const char* name;
    std::string whole;
    std::string missing;
    std::size_t signature;  // shorter, the data are of no known type
  } cases[] = {
      {"png", kPng, "png without its IEND chunk", 8},
      {"jpeg", kJpeg, "jpeg without its end marker", 3},  // FF D8 and a marker's FF
      {"gif", kGif, "gif without its trailer", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.whole.size()}) {
      EXPECT_EQ(checked(c.whole, piece), "") << piece;
      // What follows the end mark does not matter (data appended to photos).
      EXPECT_EQ(checked(c.whole + "appended \xFF\xD8 data", piece), "") << piece;
    }
    for (std::size_t cut = c.signature; cut < c.whole.size(); ++cut) {
      EXPECT_EQ(checked(c.whole.substr(0, cut), 1), c.missing) << cut;
      EXPECT_EQ(checked(c.whole.substr(0, cut), cut), c.missing) << cut;
    }
  }
}

TEST(PictureCheck, BrokenStructuresAreNotWhole) {
  EXPECT_EQ(checked("\x89PNG\r\n\x1A\n\xFF\xFF\xFF\xFFIEND\0\0\0\0"s, 4), "png without its IEND chunk");
  EXPECT_EQ(checked("\xFF\xD8\xFF\xE0\0\x01\xFF\xD9"s, 8), "jpeg without its end marker");
  EXPECT_EQ(checked("GIF89a\x01\0\x01\0\0\0\0\x99;"s, 4), "gif without its trailer");
}

// Types without an end mark, and data of no known type, are judged
// elsewhere (or not at all), as before.
TEST(PictureCheck, OtherDataIsNotJudged) {
  for (const std::string& data : {"BM\x10\0\0\0"s, "RIFF\x04\0\0\0WEBPVP8 "s, "II*\0\x08\0\0\0"s,
                                  "<html>sorry</html>"s, ""s, "\x89PN"s}) {
    EXPECT_EQ(checked(data, 1), "") << data;
  }
}

}  // namespace
}  // namespace imgfill
