/*
 * Checks the way from an image file to a drawing in a document: makePicture reads the file into a
 * Picture, createImageChild puts it into a paragraph as a run, and the tests read the size back
 * from the resulting XML. Sizes are compared in EMU, both with a calculation made here and with
 * numbers stated for each case. Other tests cover the error texts, the untouched paragraph after a
 * failure, and the reuse of one Picture for several placements. The image files are written into a
 * temporary directory, some of them just headers.
 */
#include "placeholders/picture.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "placeholders/filled_document.h"
#include "placeholders/obtained_picture.h"
#include "placeholders/image_headers.h"
#include "support/docx/fixture.h"

namespace imgfill {
namespace {

using docxtest::DocxBuilder;
using docxtest::TempDir;
using placeholderstest::elementChildren;
using placeholderstest::OpenedDocument;
using placeholderstest::outerXml;

constexpr PageLimits kDefaultLimits{210 * 0.75, 297};
constexpr PageLimits kFullWidth{210 * 1.0, 297};

// Sizes in EMU, 914400 to the inch and so 36000 to the millimetre.
struct Extent {
  long long cx, cy;
};

// The EMU values as the sizing and conversion rules state them, worked out
// here step by step: px/96*25.4, width limit, height limit, /25.4 inches,
// *914400 truncated.
Extent expectedExtent(const PageLimits& limits, long long w, long long h) {
  // The 4 x 3 inch fallback, kept when either pixel count is zero or negative.
  double wmm = 101.6, hmm = 76.2;
  if (w > 0 && h > 0) {
    wmm = static_cast<double>(w) / 96 * 25.4;
    hmm = static_cast<double>(h) / 96 * 25.4;
    double scale = 1;
    if (wmm > limits.maxImageWidth) scale = limits.maxImageWidth / wmm;
    // The height must be scaled before it meets its own limit. For 1000x4000 at the 157.5 limit it
    // drops from about 1058.33 to 630, and only that value gives the right second factor.
    hmm = hmm * scale;
    wmm = scale * wmm;
    if (hmm > limits.maxImageHeight) {
      // The width is scaled first because the factor needs the old height; the next line
      // overwrites it.
      wmm = wmm * (limits.maxImageHeight / hmm);
      hmm = limits.maxImageHeight;
    }
  }
  // The cast cuts off the fraction instead of rounding. One pixel is 9525 EMU on paper, but the
  // double lands just below, so the result is 9524.
  return {static_cast<long long>(wmm / 25.4 * 914400), static_cast<long long>(hmm / 25.4 * 914400)};
}

Extent extentOf(pugi::xml_node pictureRun) {
  const pugi::xml_node inline_ = pictureRun.child("w:drawing").child("wp:inline");
  const pugi::xml_node extent = inline_.child("wp:extent");
  const pugi::xml_node ext = inline_.child("a:graphic").child("a:graphicData").child("pic:pic")
                                 .child("pic:spPr").child("a:xfrm").child("a:ext");
  // The drawing states its size twice, in wp:extent and in the shape's a:ext, and the two must
  // agree.
  EXPECT_EQ(extent.attribute("cx").as_llong(), ext.attribute("cx").as_llong());
  EXPECT_EQ(extent.attribute("cy").as_llong(), ext.attribute("cy").as_llong());
  // A missing attribute reads as -1, which keeps it apart from a true 0 such as the width of the
  // tallest PNG.
  return {extent.attribute("cx").as_llong(-1), extent.attribute("cy").as_llong(-1)};
}

struct ExtentCase {
  const char* name;
  PageLimits limits;
  // The extension matters as well as the bytes: PNG content under a .webp name is refused further
  // down.
  std::string fileName;
  std::string bytes;
  long long w, h;
  long long cx, cy;  // stated for the case
};

// The picture of the file at `path`, made as the run makes it, placed at
// the end of `para`.
Result<pugi::xml_node> placeFile(docx::Document& document, const PictureSizing& sizing, pugi::xml_node para,
                                 const std::string& path, bool convert = false) {
  // On failure the macro returns the error at once, so createImageChild is not reached without a
  // picture.
  IMGFILL_ASSIGN_OR_RETURN(const Picture picture, makePicture(PictureSource::file(path), PictureOptions{convert}));
  return createImageChild(document, sizing, para, docx::PicturePlace(para), picture);
}

TEST(CreateImageChildTest, PictureGetsTheExactEmuSize) {
  using namespace imagetest;
  // The ends of the range show the truncation. A 65535x1 GIF at the 157.5 limit is about 0.0024 mm
  // high, or 86.5 EMU, and becomes 86. A PNG one pixel wide and 0x7FFFFFFF high shrinks to well
  // under one EMU of width, which becomes 0.
  const ExtentCase cases[] = {
      {"1x1 png", kFullWidth, "a.png", pngHeader(1, 1), 1, 1, 9524, 9524},
      {"96x96 png", kFullWidth, "a.png", pngHeader(96, 96), 96, 96, 914400, 914400},
      {"100x50 jpeg", kFullWidth, "a.jpg", jpegHeader(100, 50), 100, 50, 952500, 476250},
      {"800x600 gif", kFullWidth, "a.gif", gifHeader(800, 600), 800, 600, 7560000, 5670000},
      {"1000x4000 png", kFullWidth, "a.png", pngHeader(1000, 4000), 1000, 4000, 2673000, 10692000},
      {"1920x1080 png", kFullWidth, "a.png", pngHeader(1920, 1080), 1920, 1080, 7560000, 4252500},
      {"800x600 default", kDefaultLimits, "a.png", pngHeader(800, 600), 800, 600, 5670000, 4252500},
      {"1000x4000 default", kDefaultLimits, "a.png", pngHeader(1000, 4000), 1000, 4000, 2673000, 10692000},
      {"gif zero width falls back", kDefaultLimits, "a.gif", gifHeader(0, 10), 0, 10, 3657600, 2743200},
      {"jpeg zero lines falls back", kDefaultLimits, "a.jpeg", jpegHeader(10, 0), 10, 0, 3657600, 2743200},
      {"widest gif", kDefaultLimits, "a.gif", gifHeader(65535, 1), 65535, 1, 5670000, 86},
      {"largest png", kDefaultLimits, "a.png", pngHeader(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF,
       0x7FFFFFFF, 5670000, 5670000},
      {"tallest png", kDefaultLimits, "a.png", pngHeader(1, 0x7FFFFFFF), 1, 0x7FFFFFFF, 0, 10692000},
  };
  for (const ExtentCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    docxtest::writeFile(dir / c.fileName, c.bytes);
    OpenedDocument doc(DocxBuilder().body(docxtest::textParagraph("before")));
    ASSERT_TRUE(doc.ok());
    const pugi::xml_node para = doc.document().body().child("w:p");
    // pugixml nodes compare by identity, so this list later proves that the old children are the
    // same nodes in the same order, and not equal copies.
    const auto childrenBefore = elementChildren(para);

    Result<pugi::xml_node> picture =
        placeFile(doc.document(), PictureSizing{c.limits}, para, (dir / c.fileName).string());
    ASSERT_TRUE(picture) << picture.error().message();
    // The new run stands last; what was there before is untouched.
    auto childrenAfter = elementChildren(para);
    ASSERT_EQ(childrenAfter.size(), childrenBefore.size() + 1);
    EXPECT_EQ(childrenAfter.back(), *picture);
    childrenAfter.pop_back();
    EXPECT_EQ(childrenAfter, childrenBefore);
    // A bare run: no properties, no revision ids, one drawing.
    EXPECT_FALSE(picture->first_attribute());
    ASSERT_EQ(elementChildren(*picture).size(), 1u);
    EXPECT_STREQ(picture->first_child().name(), "w:drawing");

    const Extent got = extentOf(*picture);
    const Extent want = expectedExtent(c.limits, c.w, c.h);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    // The stated numbers are a second check beside the calculation above, which follows the same
    // steps as the sizing rules and could share a mistake with them.
    EXPECT_EQ(got.cx, c.cx);
    EXPECT_EQ(got.cy, c.cy);
    EXPECT_GE(got.cx, 0);
    EXPECT_GE(got.cy, 0);
    // The one extra EMU leaves room for a scaled side that rounds to just above its limit.
    EXPECT_LE(got.cx, static_cast<long long>(c.limits.maxImageWidth / 25.4 * 914400) + 1);
    EXPECT_LE(got.cy, static_cast<long long>(c.limits.maxImageHeight / 25.4 * 914400) + 1);
  }
}

// Places no picture: it ties expectedExtent itself to sizes in millimetres, so the helper the
// other tests rely on is checked too.
TEST(CreateImageChildTest, StatedSizesInMillimetres) {
  // The sizes behind the EMU values above, as the sizing rules state them.
  struct Case {
    PageLimits limits;
    long long w, h;
    double wmm, hmm;
  };
  const Case cases[] = {{kDefaultLimits, 800, 600, 157.5, 118.125},
                        {kDefaultLimits, 1000, 4000, 74.25, 297},
                        {kFullWidth, 1920, 1080, 210, 118.125},
                        {kDefaultLimits, 0, 10, 101.6, 76.2}};
  for (const Case& c : cases) {
    const Extent got = expectedExtent(c.limits, c.w, c.h);
    // Truncation can only take off less than one EMU.
    EXPECT_NEAR(static_cast<double>(got.cx), c.wmm / 25.4 * 914400, 1.0);
    EXPECT_NEAR(static_cast<double>(got.cy), c.hmm / 25.4 * 914400, 1.0);
  }
}

TEST(CreateImageChildTest, FailuresNameThePathAndLeaveTheParagraph) {
  using namespace imagetest;
  TempDir dir;
  // Starts like a BMP but holds only zeros after that. Conversion is off in this test, so it is
  // reported as an unknown format.
  docxtest::writeFile(dir / "pic.bmp", "BM" + std::string(60, '\0'));
  docxtest::writeFile(dir / "pic.webp", pngHeader(3, 3));
  // 16 bytes cover the PNG signature and the length and type of the first chunk, so the file is
  // recognised as PNG but its dimensions are cut off.
  docxtest::writeFile(dir / "short.png", pngHeader(3, 3).substr(0, 16));
  const std::string bmp = (dir / "pic.bmp").string();
  const std::string webp = (dir / "pic.webp").string();
  const std::string shortPng = (dir / "short.png").string();
  const std::string missing = (dir / "missing.png").string();
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {bmp, "load image metadata " + bmp + ": image: unknown format"},
      {webp, "add picture " + webp + ": unsupported file extension"},
      {shortPng, "load image metadata " + shortPng + ": png: truncated IHDR chunk"},
      {missing, "load image metadata " + missing + ": open " + missing +
                    ": no such file or directory"},
  };
  // One document serves all the cases, so anything a failed placement left behind would also show
  // in the cases after it.
  OpenedDocument doc(DocxBuilder().body(docxtest::textParagraph("text")));
  ASSERT_TRUE(doc.ok());
  const pugi::xml_node para = doc.document().body().child("w:p");
  const std::string before = outerXml(para);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<pugi::xml_node> picture = placeFile(doc.document(), PictureSizing{kDefaultLimits}, para, c.path);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().message(), c.message);
    EXPECT_EQ(outerXml(para), before);
  }
}

// Writes the low byte first, as BMP fields need: le(70, 4) gives the bytes 46 00 00 00 in
// hexadecimal. More than 4 bytes must not be asked for, because shifting a 32-bit value by 32 or
// more is undefined.
std::string le(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
  return out;
}

// A 2 x 2 BMP of 24 bits, a picture that -convert makes into a PNG.
std::string smallBmp() {
  // Two pixels of 3 bytes make 6, and BMP rows are padded to a multiple of 4, hence 8 bytes a row.
  // The explicit length is needed because the data contains zero bytes, at which a plain C string
  // would end.
  const std::string rows = std::string("\x00\x00\xff\x00\xff\x00\0\0", 8) + std::string("\xff\x00\x00\xff\xff\xff\0\0", 8);
  // The pixels begin at offset 54, after a 14-byte file header and a 40-byte info header, so the
  // file size is 54 + 16 = 70.
  return "BM" + le(54 + 16, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) + le(1, 2) + le(24, 2) +
         le(0, 4) + le(16, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + rows;
}

// A picture shown by several placeholders is read and converted once: its
// value serves every placement, without the file (here broken after the
// value was made), and the placements share one converted PNG.
TEST(CreateImageChildTest, OnePictureValueServesEveryPlacement) {
  TempDir dir;
  const std::string path = (dir / "pic.bmp").string();
  docxtest::writeFile(path, smallBmp());
  OpenedDocument doc(DocxBuilder().body(docxtest::textParagraph("text")));
  ASSERT_TRUE(doc.ok());
  const pugi::xml_node para = doc.document().body().child("w:p");
  Result<Picture> picture = makePicture(PictureSource::file(path), PictureOptions{true});
  ASSERT_TRUE(picture) << picture.error().message();
  EXPECT_EQ(picture->extension, ".png");
  EXPECT_EQ(picture->meta.widthPx, 2);

  // From here on the file can no longer be converted, so a placement that went back to it would
  // fail.
  docxtest::writeFile(path, "BM" + std::string(60, '\0'));
  for (int i = 0; i < 2; ++i) {
    Result<pugi::xml_node> placed = createImageChild(doc.document(), PictureSizing{}, para, para, *picture);
    ASSERT_TRUE(placed) << placed.error().message();
    EXPECT_EQ(extentOf(*placed).cx, expectedExtent(kDefaultLimits, 2, 2).cx);
  }
  doc.saveAndParse(dir / "out.docx");
  const std::string first = docxtest::readEntry(dir / "out.docx", "word/media/image1.png");
  EXPECT_EQ(first.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Each placement has its own media part, and both parts hold the same bytes.
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image2.png"), first);

  // A value made again reads the file as it is now.
  Result<Picture> again = makePicture(PictureSource::file(path), PictureOptions{true});
  // The same path and options now fail, which shows that no earlier result is reused for a path.
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("convert image " + path), std::string::npos) << again.error().message();
}

}  // namespace
}  // namespace imgfill
