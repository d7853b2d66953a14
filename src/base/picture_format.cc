/*
 * Compares leading bytes with known signatures, for two kinds of answer. sniffPicture returns a
 * format, which pictureExtension turns into a file extension; describeOtherFormat instead names
 * data outside those formats for a message. The functions keep no state, and the views passed in
 * need to live only for the call.
 */
#include "base/picture_format.h"

namespace imgfill {
namespace {

using namespace std::string_view_literals;

// A head shorter than the prefix yields a shorter substr, which compares unequal, so callers need
// no length check.
bool startsWith(std::string_view data, std::string_view prefix) { return data.substr(0, prefix.size()) == prefix; }

// Lower-casing ASCII is enough for the text formats looked for.
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

PictureFormat sniffPicture(std::string_view head) {
  if (startsWith(head, "\x89PNG\r\n\x1a\n"sv)) return PictureFormat::Png;
  if (startsWith(head, "GIF87a"sv) || startsWith(head, "GIF89a"sv)) return PictureFormat::Gif;
  if (startsWith(head, "\xFF\xD8\xFF"sv)) return PictureFormat::Jpeg;
  // The size is tested first because substr throws when its start lies past the end; bytes 4 to 7
  // may hold anything.
  if (head.size() >= 14 && startsWith(head, "RIFF"sv) && head.substr(8, 6) == "WEBPVP"sv) return PictureFormat::Webp;
  if (startsWith(head, "BM"sv)) return PictureFormat::Bmp;
  // The sv suffix keeps the NUL bytes: "II*\0"sv has four characters, where a plain literal would
  // end at the NUL.
  if (startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv) || startsWith(head, "II+\0"sv) ||
      startsWith(head, "MM\0+"sv)) {
    return PictureFormat::Tiff;
  }
  return PictureFormat::Other;
}

std::string_view pictureExtension(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png: return ".png";
    case PictureFormat::Gif: return ".gif";
    case PictureFormat::Jpeg: return ".jpg";
    case PictureFormat::Webp: return ".webp";
    case PictureFormat::Bmp: return ".bmp";
    case PictureFormat::Tiff: return ".tiff";
    case PictureFormat::Other: break;
  }
  return {};
}

std::string describeOtherFormat(std::string_view head) {
  if (head.empty()) return "empty file";
  // An unlisted brand falls through: a head of 00 00 00 18 and "ftypisom" ends as "first bytes 00
  // 00 00 18".
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp"sv) {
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
  const std::string text = lowerAscii(head.substr(0, 512));
  if (text.find("<svg") != std::string::npos) return "SVG";
  if (text.find("<html") != std::string::npos || text.find("<!doctype html") != std::string::npos) return "HTML";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string bytes = "first bytes";
  for (std::size_t i = 0; i < head.size() && i < 4; ++i) {
    // Unsigned, so that 0x89 shifts to 8 and gives "89"; a negative char would index before kHex.
    const auto b = static_cast<unsigned char>(head[i]);
    bytes += ' ';
    bytes += kHex[b >> 4];
    bytes += kHex[b & 0x0F];
  }
  return bytes;
}

}  // namespace imgfill
