/*
 * Feeds small GIF, PNG and JPEG headers, built in memory by the imagetest helpers, to the image
 * header reader and checks the size, the resolution, the error message and how far into the stream
 * it read. readBytes asks for the size alone and readWithResolution for the resolution too, and
 * several tests run both over the same bytes to show that the extra request changes neither the
 * size nor the outcome. Most checks are tables of named cases, with SCOPED_TRACE putting the case
 * name or cut length into a failure. The last two tests go through loadImageMeta and real files in
 * a temporary directory.
 */
#include "placeholders/image_meta.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "placeholders/image_headers.h"
#include "support/docx/fixture.h"

namespace imgfill {
namespace {

using namespace imagetest;
using namespace std::string_literals;

// Leaves the second argument of readImageMeta at its default, which reads the size and leaves both
// resolutions at 0.
Result<imageMeta> readBytes(const std::string& bytes) {
  std::istringstream in(bytes);
  return readImageMeta(in);
}

// A width or height of 0 is a valid expectation here: GIF and JPEG sizes of zero are passed on to
// the caller, while a PNG with a zero side belongs among the refused cases.
struct ReadableCase {
  const char* name;
  std::string bytes;
  std::int64_t width;
  std::int64_t height;
};

TEST(ImageMetaTest, ReadsTheDeclaredSize) {
  // Extra FF bytes may stand before a JPEG marker. With these three in front, the marker's own FF
  // is the fourth in a row, and the reader has to skip to the first byte that is not FF to find
  // the marker code.
  const std::string fill("\xFF\xFF\xFF", 3);
  const ReadableCase cases[] = {
      {"gif87a", gifHeader(3, 5, "GIF87a"), 3, 5},
      {"gif89a largest", gifHeader(65535, 1), 65535, 1},
      {"gif with colour table", gifHeader(40, 30, "GIF89a", true), 40, 30},
      {"gif zero width passed on", gifHeader(0, 7), 0, 7},
      {"png 1x1", pngHeader(1, 1), 1, 1},
      {"png 800x600", pngHeader(800, 600), 800, 600},
      {"png grey 16 bit", pngHeader(7, 9, 16, 0), 7, 9},
      {"png palette 1 bit", pngHeader(7, 9, 1, 3), 7, 9},
      {"png largest allowed", pngHeader(0x7FFFFFFF, 1), 0x7FFFFFFF, 1},
      {"png decodable", docxtest::pngBytes(4, 2), 4, 2},
      {"png interlaced", pngHeader(4, 2, 8, 6, 1), 4, 2},
      {"jpeg baseline", jpegHeader(640, 480), 640, 480},
      {"jpeg extended", jpegHeader(17, 33, 0xC1), 17, 33},
      {"jpeg progressive", jpegHeader(1920, 1080, 0xC2), 1920, 1080},
      {"jpeg lossless", jpegHeader(5, 6, 0xC3), 5, 6},
      {"jpeg arithmetic", jpegHeader(5, 6, 0xC9), 5, 6},
      {"jpeg largest", jpegHeader(65535, 65535), 65535, 65535},
      {"jpeg zero lines passed on", jpegHeader(100, 0), 100, 0},
      // DHT (C4) lies in the SOFn range but is no frame header.
      {"jpeg huffman table first",
       jpegStart() + jpegSegment(0xC4, std::string(20, '\x00')) + jpegFrame(0xC0, 8, 9) +
           jpegScanAndEnd(),
       8, 9},
      {"jpeg fill bytes before markers",
       jpegStart() + fill + jfifApp0() + fill + jpegFrame(0xC0, 11, 12) + jpegScanAndEnd(), 11,
       12},
      {"jpeg restart marker and stray bytes",
       jpegStart() + std::string("\xFF\xD0\x00\x13", 4) + jfifApp0() + jpegFrame(0xC0, 2, 3), 2,
       3},
      {"jpeg gray frame", jpegStart() + jpegFrame(0xC0, 21, 22, 1), 21, 22},
  };
  for (const ReadableCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<imageMeta> meta = readBytes(c.bytes);
    // A refused case ends the whole test here, so later cases do not run. That also keeps the
    // lines below from reaching into a result that holds an error.
    ASSERT_TRUE(meta) << meta.error().message();
    EXPECT_EQ(meta->widthPx, c.width);
    EXPECT_EQ(meta->heightPx, c.height);
  }
}

// Two kinds of refusal are told apart: content whose signature matches no format, and content
// recognised as one format but broken further on, whose message starts with that format's name.
struct RefusedCase {
  const char* name;
  std::string bytes;
  const char* messagePrefix;  // the whole message for unknown content
};

// Takes the string by value, so the caller's header stays whole for the other cases. The index is
// not checked and must lie inside the string.
std::string withByte(std::string bytes, std::size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

TEST(ImageMetaTest, RefusesUnknownBrokenAndTruncatedHeaders) {
  const std::string png = pngHeader(10, 20);
  const std::string gif = gifHeader(10, 20, "GIF89a", true);
  const std::string jpeg = jpegHeader(10, 20);
  // Found by searching, as the segments before the frame header decide its offset. Cutting at
  // sofAt + 8 keeps marker (2), length (2), precision (1), height (2) and only the first byte of
  // the width.
  const std::size_t sofAt = jpeg.find("\xFF\xC0");
  // The offsets follow from the layouts. In the PNG, 8 signature bytes and a 4-byte length put the
  // chunk type at 12, and 13 data bytes after the type put the checksum at 29 to 32. In the GIF,
  // the descriptor ends at 13 and the 6-byte colour table at 19, so a cut at 10 has both sizes but
  // is still refused, and a cut at 15 leaves 2 table bytes.
  const RefusedCase cases[] = {
      {"empty", "", "image: unknown format"},
      {"text", "hello, world", "image: unknown format"},
      {"bmp", "BM" + std::string(52, '\0'), "image: unknown format"},
      {"tiff little endian", std::string("II*\0\x08\0\0\0", 8), "image: unknown format"},
      {"tiff big endian", std::string("MM\0*\0\0\0\x08", 8), "image: unknown format"},
      {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image: unknown format"},
      {"gif signature cut", "GIF8", "image: unknown format"},
      {"gif unknown version", "GIF90a" + gif.substr(6), "image: unknown format"},
      {"png signature cut", png.substr(0, 7), "image: unknown format"},
      {"one jpeg byte", "\xFF", "image: unknown format"},
      {"gif descriptor cut", gif.substr(0, 10), "gif: "},
      {"gif colour table cut", gif.substr(0, 15), "gif: "},
      {"png signature only", png.substr(0, 8), "png: "},
      {"png IHDR cut", png.substr(0, 30), "png: "},
      {"png zero width", pngHeader(0, 5), "png: "},
      {"png zero height", pngHeader(5, 0), "png: "},
      {"png 2^31 wide", pngHeader(0x80000000u, 1), "png: "},
      {"png 2^32-1 high", pngHeader(1, 0xFFFFFFFFu), "png: "},
      {"png bad checksum", withByte(png, 29, '\x55'), "png: "},
      {"png first chunk not IHDR", withByte(png, 12, 'J'), "png: "},
      {"png bad bit depth", pngHeader(3, 3, 3, 2), "png: "},
      {"png bad colour type", pngHeader(3, 3, 8, 5), "png: "},
      {"png bad interlace", pngHeader(3, 3, 8, 2, 2), "png: "},
      // A JPEG starts FF D8 FF: the start of image and the next marker.
      {"jpeg start only", jpegStart(), "image: unknown format"},
      {"jpeg start and a marker's first byte", jpegStart() + "\xFF", "jpeg: "},
      {"jpeg scan before frame", jpegStart() + jfifApp0() + jpegScanAndEnd(), "jpeg: "},
      {"jpeg end before frame", jpegStart() + std::string("\xFF\xD9", 2), "jpeg: "},
      {"jpeg segment cut", jpeg.substr(0, 10), "jpeg: "},
      {"jpeg frame cut", jpeg.substr(0, sofAt + 8), "jpeg: "},
      {"jpeg segment length 1", jpegStart() + std::string("\xFF\xE1\x00\x01", 4), "jpeg: "},
      {"jpeg frame too short", jpegStart() + jpegSegment(0xC0, std::string("\x08\x00\x01", 3)),
       "jpeg: "},
      {"jpeg frame without components", jpegStart() + jpegFrame(0xC0, 4, 4, 0), "jpeg: "},
      {"jpeg start, then stray bytes", jpegStart() + std::string(100, '\x42'), "image: unknown format"},
      {"jpeg only stray bytes after a marker", jpegStart() + "\xFF\x01" + std::string(100, '\x42'), "jpeg: "},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<imageMeta> meta = readBytes(c.bytes);
    // If the read succeeds against expectation, the size it returned is printed. The streamed part
    // is evaluated only then, so it never touches the value of a failed result.
    ASSERT_FALSE(meta) << meta->widthPx << "x" << meta->heightPx;
    const std::string prefix = c.messagePrefix;
    if (prefix == "image: unknown format") {
      EXPECT_EQ(meta.error().message(), prefix);
    } else {
      // rfind with start position 0 can match only at the very beginning, so this tests for a
      // prefix. The rest of the message is left free to change.
      EXPECT_EQ(meta.error().message().rfind(prefix, 0), 0u) << meta.error().message();
    }
  }
}

TEST(ImageMetaTest, EveryCutOfAValidHeaderFailsCleanly) {
  for (const std::string& whole : {pngHeader(10, 20), gifHeader(10, 20, "GIF87a", true),
                                   jpegHeader(10, 20)}) {
    // Up to the end of the declared size, every prefix is refused.
    const std::size_t needed = whole[0] == '\x89' ? 33 : whole[0] == 'G' ? 19 : whole.find("\xFF\xC4");
    // The lengths needed are 33 for PNG (signature 8 + IHDR chunk 25), 19 for GIF (descriptor 13 +
    // colour table 6) and, for JPEG, the offset of the Huffman table, which directly follows the
    // frame header.
    for (std::size_t n = 0; n < needed; ++n) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(readBytes(whole.substr(0, n)));
    }
    // The shortest accepted input, which pins the limit from the other side: the GIF trailer, the
    // PNG IEND chunk and the JPEG scan are not required.
    EXPECT_TRUE(readBytes(whole.substr(0, needed)));
  }
}

TEST(ImageMetaTest, ReadsOnlyTheHeader) {
  // One mebibyte of filler, so that a reader taking in more than the header would leave the stream
  // position clearly past its end.
  const std::string tail(1 << 20, '\x5A');
  for (const std::string& header : {pngHeader(3, 4), jpegStart() + jfifApp0() + jpegFrame(0xC0, 3, 4)}) {
    std::istringstream in(header + tail);
    ASSERT_TRUE(readImageMeta(in));
    // PNG: nothing past IHDR (which ends 12 bytes before the IEND chunk).
    const auto headerEnd = header[0] == '\x89' ? header.size() - 12 : header.size();
    // tellg gives -1 on a failed stream, which the cast turns into a huge number, so the
    // comparison also fails if the reader ran into the end of the data.
    EXPECT_EQ(static_cast<std::size_t>(in.tellg()), headerEnd);
  }
}

// Counterpart of readBytes for the same input, with the resolution requested as well.
Result<imageMeta> readWithResolution(const std::string& bytes) {
  std::istringstream in(bytes);
  return readImageMeta(in, HeaderFields::sizeAndResolution);
}

// Both values are dots per inch, whatever unit the header uses, so the expected numbers include
// the conversion from metres or centimetres.
struct ResolutionCase {
  const char* name;
  std::string bytes;
  double dpiX, dpiY;  // 0: none declared
};

TEST(ImageMetaTest, ReadsTheDeclaredResolutionWhenAsked) {
  // The common ending of most JPEG cases. Resolution segments go in front of it, since one that
  // follows the frame header is not taken into account.
  const std::string frame = jpegFrame(0xC0, 1200, 900) + jpegScanAndEnd();
  // Sixteen zero bytes are no decodable image data, but the chunk is well formed, and its type is
  // what ends the search for a pHYs chunk.
  const std::string idat = [] {
    std::string out;
    putPngChunk(out, "IDAT", std::string(16, '\0'));
    return out;
  }();
  std::string text;
  // The explicit length keeps the NUL between keyword and text, where a plain C string would end.
  putPngChunk(text, "tEXt", std::string("Comment\0made in a test", 23));
  std::string brokenPhys = pngPhys(11811, 11811);
  // The last byte belongs to the chunk's checksum. Flipping one bit always makes it wrong, while
  // the length and the resolution values stay readable, so only the checksum can be the reason to
  // ignore them.
  brokenPhys[brokenPhys.size() - 1] ^= 0x01;
  ExifResolution bigEndianExif;
  bigEndianExif.bigEndian = true;
  // The fractions differ in form and value: 3000/10 = 300 across and 150/1 = 150 down. A reader
  // that dropped the denominator or swapped the sides would be caught.
  bigEndianExif.xNum = 3000, bigEndianExif.xDen = 10, bigEndianExif.yNum = 150, bigEndianExif.yDen = 1;
  ExifResolution centimetres;
  // 120 per centimetre x 2.54 = 304.8 per inch; unit 3 stands for centimetres.
  centimetres.xNum = centimetres.yNum = 120;
  centimetres.unit = 3;
  ExifResolution noUnit;
  noUnit.xNum = noUnit.yNum = 300;
  // Unit 0 makes exifTiff leave the ResolutionUnit entry out altogether, unlike unitNone below,
  // which writes the entry with the value 1. The first is read as inches, the second as no
  // resolution.
  noUnit.unit = 0;
  ExifResolution unitNone = noUnit;
  unitNone.unit = 1;
  ExifResolution zeroDenominator = noUnit;
  // Only the vertical fraction is spoilt. The horizontal one is still 300/1, yet the case expects
  // 0 for both: one unusable side discards the pair.
  zeroDenominator.yDen = 0;
  ExifResolution exif300 = noUnit;
  exif300.unit = 2;
  // 78 bytes: header 8, entry count 2, four entries of 12, next-directory offset 4, two fractions
  // of 8. A cut at 30 therefore ends inside the second entry, XResolution, and dropping the last 4
  // bytes removes just the vertical denominator.
  const std::string exif = exifTiff(exif300);

  // Metres convert with 0.0254 and centimetres with 2.54: 3780 x 0.0254 = 96.012 and 118 x 2.54 =
  // 299.72. A damaged or missing resolution gives 0 and never turns a readable picture into an
  // error.
  const ResolutionCase cases[] = {
      // 11811 pixels per metre is what editors write for 300 per inch.
      {"png pHYs 300 dpi", pngWithChunks(1200, 900, pngPhys(11811, 11811)), 299.9994, 299.9994},
      {"png pHYs 96 dpi, x and y apart", pngWithChunks(10, 10, pngPhys(3780, 7560)), 96.012, 192.024},
      {"png pHYs after a text chunk", pngWithChunks(10, 10, text + pngPhys(3780, 3780)), 96.012, 96.012},
      {"png without pHYs", pngHeader(10, 10), 0, 0},
      {"png pHYs aspect ratio only", pngWithChunks(10, 10, pngPhys(2, 1, 0)), 0, 0},
      {"png pHYs with a bad checksum", pngWithChunks(10, 10, brokenPhys), 0, 0},
      {"png pHYs after the image data", pngWithChunks(10, 10, idat + pngPhys(11811, 11811)), 0, 0},
      {"png pHYs cut short", pngWithChunks(10, 10, pngPhys(11811, 11811)).substr(0, 33 + 12), 0, 0},
      {"jpeg JFIF per inch", jpegStart() + jfifApp0(1, 300, 300) + frame, 300, 300},
      {"jpeg JFIF per centimetre", jpegStart() + jfifApp0(2, 118, 59) + frame, 299.72, 149.86},
      {"jpeg JFIF aspect ratio only", jpegStart() + jfifApp0(0, 1, 1) + frame, 0, 0},
      {"jpeg EXIF little endian, inch", jpegStart() + exifApp1(exif) + frame, 300, 300},
      {"jpeg EXIF big endian", jpegStart() + exifApp1(exifTiff(bigEndianExif)) + frame, 300, 150},
      {"jpeg EXIF in centimetres", jpegStart() + exifApp1(exifTiff(centimetres)) + frame, 304.8, 304.8},
      {"jpeg EXIF without a unit means inch", jpegStart() + exifApp1(exifTiff(noUnit)) + frame, 300, 300},
      {"jpeg EXIF unit none", jpegStart() + exifApp1(exifTiff(unitNone)) + frame, 0, 0},
      {"jpeg EXIF zero denominator", jpegStart() + exifApp1(exifTiff(zeroDenominator)) + frame, 0, 0},
      {"jpeg EXIF directory cut short", jpegStart() + exifApp1(exif.substr(0, 30)) + frame, 0, 0},
      {"jpeg EXIF values cut off", jpegStart() + exifApp1(exif.substr(0, exif.size() - 4)) + frame, 0, 0},
      {"jpeg EXIF bad byte order", jpegStart() + exifApp1("XX" + exif.substr(2)) + frame, 0, 0},
      {"jpeg JFIF aspect ratio, then EXIF", jpegStart() + jfifApp0(0, 1, 1) + exifApp1(exif) + frame, 300, 300},
      {"jpeg JFIF per inch comes first", jpegStart() + jfifApp0(1, 72, 72) + exifApp1(exif) + frame, 72, 72},
      {"jpeg EXIF after the frame header", jpegStart() + jpegFrame(0xC0, 1200, 900) + exifApp1(exif), 0, 0},
      {"gif declares none", gifHeader(10, 10), 0, 0},
  };
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<imageMeta> meta = readWithResolution(c.bytes);
    ASSERT_TRUE(meta) << meta.error().message();
    // The conversion factors have no exact binary form, so the products are compared with a tiny
    // tolerance.
    EXPECT_NEAR(meta->dotsPerInchX, c.dpiX, 1e-9);
    EXPECT_NEAR(meta->dotsPerInchY, c.dpiY, 1e-9);
    // The size is read as without the resolution, which is then not read.
    Result<imageMeta> sizeOnly = readBytes(c.bytes);
    ASSERT_TRUE(sizeOnly) << sizeOnly.error().message();
    EXPECT_EQ(meta->widthPx, sizeOnly->widthPx);
    EXPECT_EQ(meta->heightPx, sizeOnly->heightPx);
    // Exactly 0 even where the header declares a resolution, since it was not asked for.
    EXPECT_EQ(sizeOnly->dotsPerInchX, 0);
    EXPECT_EQ(sizeOnly->dotsPerInchY, 0);
  }
}

TEST(ImageMetaTest, AskingForTheResolutionChangesNoOutcome) {
  // Every cut of headers that carry a resolution: accepted or refused with
  // the same message whether the resolution is asked for or not.
  const std::string png = pngWithChunks(12, 34, pngPhys(11811, 11811));
  // The JFIF segment gives only an aspect ratio, so the reader must go on into the EXIF block, and
  // the cuts fall inside both kinds of segment.
  const std::string jpeg = jpegStart() + jfifApp0(0, 1, 1) + exifApp1(exifTiff(ExifResolution{})) +
                           jpegFrame(0xC0, 12, 34) + jpegScanAndEnd();
  for (const std::string& whole : {png, jpeg}) {
    // The upper bound is inclusive, so the uncut header is compared too.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
      SCOPED_TRACE(n);
      const Result<imageMeta> plain = readBytes(whole.substr(0, n));
      const Result<imageMeta> withResolution = readWithResolution(whole.substr(0, n));
      // Must hold before the branch below, which looks at one result and then reads the value or
      // the error of both.
      ASSERT_EQ(static_cast<bool>(plain), static_cast<bool>(withResolution));
      if (plain) {
        EXPECT_EQ(plain->widthPx, withResolution->widthPx);
        EXPECT_EQ(plain->heightPx, withResolution->heightPx);
      } else {
        EXPECT_EQ(plain.error().message(), withResolution.error().message());
      }
    }
  }
}

TEST(ImageMetaTest, ResolutionReadingStopsBeforeThePixelData) {
  const std::string tail(1 << 20, '\x5A');
  std::string text;
  putPngChunk(text, "tEXt", std::string("Title\0x", 7));
  // Signature, IHDR, tEXt, then an IDAT chunk whose head is read and whose
  // megabyte of data is not.
  std::string png = pngHeader(3, 4);
  // Removes the 12-byte IEND chunk so that more chunks can follow IHDR.
  png = png.substr(0, png.size() - 12) + text;
  const std::size_t idatAt = png.size();
  // The IDAT chunk declares the full length of the tail, but no checksum is appended after it, as
  // the reader is expected to stop long before that point.
  putBigEndian32(png, static_cast<std::uint32_t>(tail.size()));
  png += "IDAT" + tail;
  std::istringstream pngIn(png);
  ASSERT_TRUE(readImageMeta(pngIn, HeaderFields::sizeAndResolution));
  // The 8 bytes are the chunk's length and type, which have to be read to learn that the image
  // data begins.
  EXPECT_EQ(static_cast<std::size_t>(pngIn.tellg()), idatAt + 8);

  const std::string jpegHead = jpegStart() + jfifApp0(1, 300, 300) + jpegFrame(0xC0, 3, 4);
  std::istringstream jpegIn(jpegHead + tail);
  ASSERT_TRUE(readImageMeta(jpegIn, HeaderFields::sizeAndResolution));
  // For JPEG the end of the frame header is the limit, with or without the resolution.
  EXPECT_EQ(static_cast<std::size_t>(jpegIn.tellg()), jpegHead.size());
}

TEST(ImageMetaTest, LoadsFromFileWhateverItsName) {
  docxtest::TempDir dir;
  // JPEG bytes under a .webp name, then text under a .png name: the format is decided by the
  // content, so the first loads and the second is refused as unknown.
  docxtest::writeFile(dir / "photo.webp", jpegHeader(300, 200));
  Result<imageMeta> meta = loadImageMeta(dir / "photo.webp");
  ASSERT_TRUE(meta) << meta.error().message();
  EXPECT_EQ(meta->widthPx, 300);
  EXPECT_EQ(meta->heightPx, 200);

  docxtest::writeFile(dir / "image.png", "BM not really a png");
  Result<imageMeta> bmp = loadImageMeta(dir / "image.png");
  ASSERT_FALSE(bmp);
  EXPECT_EQ(bmp.error().message(), "image: unknown format");
}

TEST(ImageMetaTest, MissingFileNamesThePath) {
  docxtest::TempDir dir;
  const auto path = dir / "missing.png";
  Result<imageMeta> meta = loadImageMeta(path);
  ASSERT_FALSE(meta);
  // The whole message is compared, so both the path as it was passed in and the wording of the
  // reason are fixed.
  EXPECT_EQ(meta.error().message(), "open " + path.string() + ": no such file or directory");
}

}  // namespace
}  // namespace imgfill
