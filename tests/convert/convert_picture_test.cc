// Conversion judged by another library: every fixture Pillow makes is
// converted, and Pillow compares the result with what it drew (or, for
// lossy WebP, with its own decoding); JPEGs must show what Pillow's
// ImageOps.exif_transpose shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/convert_picture.h"
#include "placeholders/image_meta.h"
#include "support/files/temp_dir.h"
#include "support/pictures/pillow_pictures.h"

namespace imgfill::convert {
namespace {

namespace fs = std::filesystem;
using testfiles::TempDir;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string rather than an error, so a wrong name shows up later as a failed conversion or
// comparison.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary that closes at the end of the statement, so the whole file is on disk
// before Pillow is asked to read it.
void writeAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The fixtures are drawn once for the whole suite and shared through static members, since running
// Pillow for each test would repeat the same work. Tests may add files to the directory but must
// not change the fixtures, which other tests read.
class PillowFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // This comes before the allocation: when Pillow is missing the function returns here, dir_
    // stays null, and the teardown's delete does nothing.
    ASSERT_TRUE(picturetest::pillowAvailable()) << "python3-pil is missing: run scripts/install-deps";
    dir_ = new TempDir;
    names_ = picturetest::makePillowFixtures(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string fixture(const std::string& name) {
    return readAll(picturetest::fixtureFile(dir_->path(), name));
  }

  static TempDir* dir_;
  static std::vector<std::string> names_;
};

TempDir* PillowFixtures::dir_ = nullptr;
std::vector<std::string> PillowFixtures::names_;

TEST_F(PillowFixtures, EveryPictureConvertsToTheSamePixels) {
  // Without a lower bound, an empty list of names would let the loops below pass without
  // converting anything.
  ASSERT_GE(names_.size(), 20u);
  std::map<std::string, fs::path> converted;
  for (const std::string& name : names_) {
    SCOPED_TRACE(name);
    if (name == "jpeg_orientation_1") continue;  // upright already: see below
    // The result has two layers: the outer one tells failure from success, the inner optional is
    // empty when the picture can be used unchanged. Each fixture that reaches this point must give
    // a new file.
    auto result = convertPicture(fixture(name));
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_TRUE(result->has_value());
    const ConvertedPicture& picture = **result;
    // rfind with start 0 can match only at the beginning, so this is a prefix test. Turned JPEGs
    // stay JPEGs; the other formats become PNG.
    const bool jpeg = name.rfind("jpeg_", 0) == 0;
    EXPECT_EQ(picture.extension, jpeg ? ".jpg" : ".png");
    // The size reported is the one the new file declares.
    std::istringstream header(picture.bytes);
    auto meta = readImageMeta(header);
    ASSERT_TRUE(meta) << meta.error().message();
    EXPECT_EQ(meta->widthPx, picture.widthPx);
    EXPECT_EQ(meta->heightPx, picture.heightPx);
    const fs::path out = dir_->path() / (name + ".converted" + picture.extension);
    writeAll(out, picture.bytes);
    converted[name] = out;
  }
  // All conversions are judged in one call after the loop, with the fixture name as the key that
  // links each verdict to its picture.
  const auto verdicts = picturetest::judgeConversions(dir_->path(), converted);
  for (const auto& [name, path] : converted) {
    auto verdict = verdicts.find(name);
    // A picture without a verdict must fail too, and the iterator may not be dereferenced below if
    // it is the end.
    ASSERT_NE(verdict, verdicts.end()) << name;
    EXPECT_EQ(verdict->second, "ok") << name;
  }
}

TEST_F(PillowFixtures, UprightJpegsAndOtherPlaceablePicturesStayAsTheyAre) {
  auto upright = convertPicture(fixture("jpeg_orientation_1"));
  ASSERT_TRUE(upright) << upright.error().message();
  EXPECT_FALSE(upright->has_value());
  for (const std::string& png : {readAll(dir_->path() / "bmp_24.expected.png"), std::string("GIF89a\1\0\1\0\0\0\0")}) {
    auto result = convertPicture(png);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_FALSE(result->has_value());
  }
}

TEST_F(PillowFixtures, TurnedPicturesAreSizedUpright) {
  // Stored 48 wide and 64 high, shown 64 x 48; trimmed ones lose at most a
  // partial block of the edges the turn moves.
  const struct {
    const char* name;
    std::int64_t width, height;
  } cases[] = {
      {"jpeg_orientation_2", 64, 48}, {"jpeg_orientation_5", 64, 48}, {"jpeg_orientation_6", 64, 48},
      {"jpeg_orientation_8", 64, 48}, {"jpeg_trimmed_6", 64, 45},     {"jpeg_trimmed_3", 64, 32},
  };
  for (const auto& c : cases) {
    auto result = convertPicture(fixture(c.name));
    // The table relies on both layers being filled: an empty optional would mean the turn was
    // never applied, and reading the size would then be invalid.
    ASSERT_TRUE(result && result->has_value()) << c.name;
    EXPECT_EQ((**result).widthPx, c.width) << c.name;
    EXPECT_EQ((**result).heightPx, c.height) << c.name;
  }
}

// Headers that declare more than 100 megapixels are refused before any
// pixel is decoded.
TEST_F(PillowFixtures, AbsurdSizesAreRefusedBeforeDecoding) {
  const std::string limit = "pixels is more than the limit of 100 megapixels";
  std::string bmp = fixture("bmp_24");
  // The width follows the 14-byte file header and the 4-byte info header size, hence offset 18,
  // with the height at 22. 20000 is 0x4E20, stored low byte first as 20 4E 00 00. The pixel data
  // stays that of the small fixture.
  for (std::size_t at : {18u, 22u}) {  // width, height: 20000 each
    bmp[at] = static_cast<char>(0x20);
    bmp[at + 1] = static_cast<char>(0x4E);
    bmp[at + 2] = 0;
    bmp[at + 3] = 0;
  }
  // A lossless WebP header of 16384 x 16384 pixels and nothing else.
  const std::string webp("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\xff\xff\xff\x0f\0\0\0\0\0\0\0\0\0", 34);
  // The frame header of a turned JPEG patched to 20000 x 20000.
  std::string jpeg = fixture("jpeg_orientation_6");
  // FF C0 marks the baseline frame header. After the marker come a 2-byte length and a 1-byte
  // precision, so height and width start at offset 5, each high byte first: 4E 20. The fixture
  // must be a turned one, because an upright JPEG is handed back without conversion.
  const std::size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\x4E\x20\x4E\x20");

  const struct {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"bmp", bmp, "bmp: 20000x20000 " + limit},
      {"webp", webp, "webp: 16384x16384 " + limit},
      {"jpeg", jpeg, "jpeg: 20000x20000 " + limit},
  };
  for (const auto& c : cases) {
    auto result = convertPicture(c.bytes);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
  }
}

TEST(ConvertPicture, DataOfNoKnownFormatIsNamed) {
  const struct {
    std::string bytes;
    const char* named;
  } cases[] = {
      {std::string("\0\0\0\x1c" "ftypavif\0\0\0\0", 16), "AVIF"},
      {std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16), "HEIF"},
      {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "SVG"},
      {"<!DOCTYPE html><html><body>Not found</body></html>", "HTML"},
      {"%PDF-1.7\n", "PDF"},
      {std::string("\0\0\1\0\1\0", 6), "ICO"},
      {"", "empty file"},
      {"zzzz and more", "first bytes 7a 7a 7a 7a"},
  };
  for (const auto& c : cases) {
    auto result = convertPicture(c.bytes);
    ASSERT_FALSE(result) << c.named;
    // The whole message is compared, so a case also fails when the format is recognised but
    // described differently. Data without a known signature is shown by its first four bytes in
    // hex: "zzzz" gives 7a 7a 7a 7a.
    EXPECT_EQ(result.error().message(), std::string("image: unknown format (") + c.named + ")");
  }
}

TEST(ConvertPicture, BrokenPicturesFailWithTheirFormat) {
  const struct {
    std::string bytes;
    const char* prefix;
  } cases[] = {
      {std::string("RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0\0\0\0\0", 24), "webp: "},
      {"BM", "bmp: "},
      {std::string("II*\0\x08\0\0\0\0\0", 10), "tiff: "},
      {std::string("MM\0*\0\0\0\x08\0\x01\x01\0\0\x03\0\0\0\x01\0\x10\0\0", 22), "tiff: "},
  };
  for (const auto& c : cases) {
    auto result = convertPicture(c.bytes);
    ASSERT_FALSE(result) << c.prefix;
    // Only the prefix is fixed here; the text after it may vary with the defect and the decoder.
    EXPECT_EQ(result.error().message().rfind(c.prefix, 0), 0u) << result.error().message();
  }
}

}  // namespace
}  // namespace imgfill::convert
