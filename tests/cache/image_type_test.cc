/*
 * Checks how a picture's file extension is chosen from the ending of an address, from a content
 * type and from the first bytes of the content. The table tests feed each single-source function
 * on its own, where an empty result means no known type. The resolveExtension tests then combine
 * the three sources and expect an error, not an empty string, when none of them helps. The last
 * test covers a buffer that keeps only the start of what is written to it.
 */
#include "cache/image_type.h"

#include <gtest/gtest.h>

#include <string>

#include "cache/sample_writer.h"

namespace imgfill {
namespace {

using namespace std::string_literals;

const std::string pngSignature = "\x89PNG\r\n\x1A\n"s;
// Without the s suffix the string would end at its first zero byte and hold only "II*".
const std::string tiffLittleEndian = "II*\0\x08\0\0\0"s;

struct TextCase {
  std::string input;
  std::string expected;
};

// Trimming removes the ideographic space U+3000 as well as ASCII blanks, and the leading dot is
// required. A query is not cut off, so ".png?x=1" counts as unknown.
TEST(ImageType, SanitizeExtMapsTheSixTypesAndNothingElse) {
  const TextCase cases[] = {
      {".jpg", ".jpg"},   {".jpeg", ".jpg"},  {".JPEG", ".jpg"},    {" .Jpg\t", ".jpg"},
      {".png", ".png"},   {".gif", ".gif"},   {".bmp", ".bmp"},     {".tif", ".tiff"},
      {".TIFF", ".tiff"}, {".webp", ".webp"}, {"\u3000.png", ".png"}, {"jpg", ""},
      {".jpe", ""},       {".svg", ""},       {".png?x=1", ""},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeExt(c.input), c.expected) << c.input;
}

TEST(ImageType, ContentTypeToExtTestsPrefixesAfterTrimmingAndLowerCasing) {
  const TextCase cases[] = {
      {"image/jpeg", ".jpg"},
      {" Image/PNG; charset=binary", ".png"},
      {"IMAGE/GIF", ".gif"},
      {"image/bmp", ".bmp"},
      {"image/tiff", ".tiff"},
      {"image/webp\r\n", ".webp"},
      {"image/pngx", ".png"},  // a prefix test, by design
      {"image/jpg", ""},
      {"image/pjpeg", ""},
      {"image/x-ms-bmp", ""},
      {"application/octet-stream", ""},
      {"text/html; charset=utf-8", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeToExt(c.input), c.expected) << c.input;
}

// A WebP file is recognised once "WEBPVP" follows the RIFF size, so 14 bytes are enough. TIFF is
// left undetected in both byte orders.
TEST(ImageType, DetectImageExtKnowsOnlyTheSignaturesOfFiveTypes) {
  const TextCase cases[] = {
      {"\xFF\xD8\xFF\xE0rest of a jpeg"s, ".jpg"},
      {pngSignature + "IHDR", ".png"},
      {"GIF87a...", ".gif"},
      {"GIF89a\x01\0\x01\0"s, ".gif"},
      {"BM", ".bmp"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, ".webp"},
      {"RIFF\x24\0\0\0WEBPVP"s, ".webp"},
      {"RIFF\x24\0\0\0WEBPXX"s, ""},
      {"RIFF\x24\0\0\0WAVEfmt "s, ""},
      {"\xFF\xD8", ""},
      {pngSignature.substr(0, 7), ""},
      {"GIF88a", ""},
      {" BM", ""},
      {tiffLittleEndian, ""},
      {"MM\0*\0\0\0\x08"s, ""},
      {"\0\0\1\0\1\0"s, ""},  // an icon
      {"<html><body>", ""},
      {"PK\x03\x04"s, ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detectImageExt(c.input), c.expected) << c.input;
}

// The address is judged by how it ends, query included: "a.png?x=1" is no known ending, so the
// content type decides, while "pic?t=a.tif" gives ".tiff".
TEST(ImageType, ResolveExtensionPrefersAddressThenContentTypeThenContent) {
  struct Case {
    std::string url;
    std::string contentType;
    std::string sample;
    std::string expected;
  };
  const Case cases[] = {
      {"https://h/a.JPEG", "image/png", pngSignature, ".jpg"},
      {"https://h/a.png?x=1", "image/gif", pngSignature, ".gif"},
      {"https://h/a.png?x=1", "", pngSignature, ".png"},
      {"https://h/pic", " Image/PNG; q=1", "GIF89a", ".png"},
      {"https://h/pic", "image/jpg", pngSignature, ".png"},
      {"https://h/pic", "application/octet-stream", "GIF89a", ".gif"},
      {"https://h/pic?t=a.tif", "", "", ".tiff"},
      {"https://h/pic", "image/webp", "", ".webp"},
  };
  for (const auto& c : cases) {
    auto ext = resolveExtension(c.url, c.contentType, c.sample);
    ASSERT_TRUE(ext.has_value()) << c.url << ": " << ext.error().message();
    EXPECT_EQ(*ext, c.expected) << c.url;
  }
}

// The TIFF sample fails like the others because its signature is not detected; only the address or
// the content type can yield ".tiff".
TEST(ImageType, ResolveExtensionFailsNamingTheAddress) {
  for (const std::string& sample : {tiffLittleEndian, ""s, "<svg/>"s}) {
    auto ext = resolveExtension("https://h/pic?id=7", "application/octet-stream", sample);
    ASSERT_FALSE(ext.has_value());
    EXPECT_EQ(ext.error().message(), "unsupported image type for https://h/pic?id=7");
  }
}

// Write reports the full size even for bytes it drops. After 300 bytes of 'a' there is room for
// 512 - 300 = 212 of 'b', and "more" is dropped whole yet still counts as 4.
TEST(SignatureBuffer, KeepsTheFirst512BytesAndAcceptsEverything) {
  signatureBuffer buffer;
  EXPECT_TRUE(buffer.Bytes().empty());
  std::string first(300, 'a');
  std::string second(300, 'b');
  EXPECT_EQ(buffer.Write(first), 300u);
  EXPECT_EQ(buffer.Write(second), 300u);
  EXPECT_EQ(buffer.Write("more"), 4u);
  EXPECT_EQ(buffer.Bytes(), first + std::string(212, 'b'));
}

}  // namespace
}  // namespace imgfill
