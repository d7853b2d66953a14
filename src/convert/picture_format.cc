/*
 * Names a file's format by comparing its first bytes with known signatures. sniffPictureFormat
 * covers the formats that have their own enum value; describeOtherFormat is meant for what it
 * answers Other to, and only produces text for a message. Both accept data of any length,
 * including none.
 */
#include "convert/picture_format.h"

#include <cctype>

namespace imgfill::convert {
namespace {

bool startsWith(std::string_view data, std::string_view prefix) {
  // substr shortens the count to what is there, so data shorter than the prefix simply compares
  // unequal.
  return data.substr(0, prefix.size()) == prefix;
}

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  // The cast matters: tolower is undefined for negative values, which bytes from 0x80 up are where
  // char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

PictureFormat sniffPictureFormat(std::string_view head) {
  using namespace std::string_view_literals;
  if (startsWith(head, "\x89PNG\r\n\x1a\n"sv)) return PictureFormat::Png;
  if (startsWith(head, "GIF87a"sv) || startsWith(head, "GIF89a"sv)) return PictureFormat::Gif;
  if (startsWith(head, "\xFF\xD8"sv)) return PictureFormat::Jpeg;
  // RIFF is a container for other kinds of data as well. Bytes 4 to 7 hold a length that varies,
  // so they are skipped and the form type at 8 decides.
  if (head.size() >= 12 && startsWith(head, "RIFF"sv) && head.substr(8, 4) == "WEBP"sv) return PictureFormat::Webp;
  if (startsWith(head, "BM"sv)) return PictureFormat::Bmp;
  // Classic and big TIFF, either byte order.
  if (startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv) || startsWith(head, "II+\0"sv) ||
      startsWith(head, "MM\0+"sv)) {
    return PictureFormat::Tiff;
  }
  return PictureFormat::Other;
}

std::string describeOtherFormat(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.empty()) return "empty file";
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp"sv) {
    // The major brand follows the box's length and type. A brand not listed here, such as that of
    // a video, falls through to the tests below.
    const std::string_view brand = head.substr(8, 4);
    if (brand == "avif"sv || brand == "avis"sv) return "AVIF";
    if (brand == "heic"sv || brand == "heix"sv || brand == "hevc"sv || brand == "heim"sv || brand == "heis"sv ||
        brand == "mif1"sv || brand == "msf1"sv) {
      return "HEIF";
    }
  }
  if (startsWith(head, "\0\0\1\0"sv)) return "ICO";
  if (startsWith(head, "%PDF"sv)) return "PDF";
  if (startsWith(head, "8BPS"sv)) return "PSD";
  if (startsWith(head, "\xFF\x4F\xFF\x51"sv) || startsWith(head, "\0\0\0\x0CjP  "sv)) return "JPEG 2000";
  if (startsWith(head, "\xFF\x0A"sv) || startsWith(head, "\0\0\0\x0CJXL "sv)) return "JPEG XL";
  // Markup may begin with white space, a comment or an XML declaration, so the tags are searched
  // for rather than expected at the start.
  const std::string text = lowerAscii(head.substr(0, 512));
  if (text.find("<svg") != std::string::npos) return "SVG";
  if (text.find("<html") != std::string::npos || text.find("<!doctype html") != std::string::npos) return "HTML";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string bytes = "first bytes";
  for (std::size_t i = 0; i < head.size() && i < 4; ++i) {
    const auto b = static_cast<unsigned char>(head[i]);
    bytes += ' ';
    // High half first: 0x3c gives index 3, then 12, hence "3c".
    bytes += kHex[b >> 4];
    bytes += kHex[b & 0x0F];
  }
  return bytes;
}

}  // namespace imgfill::convert
