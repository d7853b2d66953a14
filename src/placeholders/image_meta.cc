#include "placeholders/image_meta.h"

#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/jpeg_segments.h"
#include "base/picture_format.h"
#include "zip/crc32.h"
#include "placeholders/exif_resolution.h"
#include "platform/input_file.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace imgfill {
namespace {

// The header bytes in order: first the ones already taken for the signature,
// then the rest of the stream, which is read only as far as asked.
class HeaderReader {
 public:
  HeaderReader(std::istream& in, const unsigned char* pending, std::size_t pendingSize)
      : in_(in), pending_(pending), pendingSize_(pendingSize) {}

  // Fills `out` with the next n bytes; false when fewer are left.
  bool read(unsigned char* out, std::size_t n) {
    const std::size_t fromPending = n < pendingSize_ ? n : pendingSize_;
    if (fromPending > 0) std::memcpy(out, pending_, fromPending);
    pending_ += fromPending;
    pendingSize_ -= fromPending;
    const std::size_t rest = n - fromPending;
    if (rest == 0) return true;
    in_.read(reinterpret_cast<char*>(out + fromPending), static_cast<std::streamsize>(rest));
    return static_cast<std::size_t>(in_.gcount()) == rest;
  }

  // Passes over the next n bytes; false when fewer are left.
  bool skip(std::size_t n) {
    const std::size_t fromPending = n < pendingSize_ ? n : pendingSize_;
    pending_ += fromPending;
    pendingSize_ -= fromPending;
    const std::size_t rest = n - fromPending;
    if (rest == 0) return true;
    in_.ignore(static_cast<std::streamsize>(rest));
    return static_cast<std::size_t>(in_.gcount()) == rest;
  }

 private:
  std::istream& in_;
  const unsigned char* pending_;
  std::size_t pendingSize_;
};

std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint32_t bigEndian16(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 8) | std::uint32_t{p[1]};
}

std::uint32_t littleEndian16(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
}

// The CRC-32 of a PNG chunk, the same as ZIP's.
std::uint32_t chunkCrc(const unsigned char* p, std::size_t n) {
  return zip::crc32(std::string_view(reinterpret_cast<const char*>(p), n));
}

// GIF: signature (6), logical screen descriptor (7), then the global colour
// table when the descriptor announces one.
Result<imageMeta> readGif(HeaderReader& in) {
  unsigned char lsd[7];
  if (!in.read(lsd, sizeof lsd)) return fail("gif: truncated screen descriptor");
  if ((lsd[4] & 0x80u) != 0) {
    const std::size_t tableBytes = 3u * (std::size_t{1} << ((lsd[4] & 0x07u) + 1));
    if (!in.skip(tableBytes)) return fail("gif: truncated global color table");
  }
  imageMeta meta;
  meta.widthPx = littleEndian16(lsd);
  meta.heightPx = littleEndian16(lsd + 2);
  return meta;
}

bool validPngDepth(unsigned depth, unsigned colourType) {
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: case 4: case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

constexpr double kMetresPerInch = 0.0254;
constexpr double kCentimetresPerInch = 2.54;

// pHYs comes before the first IDAT chunk, so the chunks after IHDR are
// passed over up to IDAT (or IEND); the pixel data is never read. A pHYs in
// unit 1 (metre) gives the resolution; unit 0 declares only an aspect ratio.
// Anything cut short or broken here declares nothing.
void readPngResolution(HeaderReader& in, imageMeta& meta) {
  for (;;) {
    unsigned char head[8];
    if (!in.read(head, sizeof head)) return;
    const std::uint32_t length = bigEndian32(head);
    if (length > 0x7FFFFFFFu) return;
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return;
    if (std::memcmp(head + 4, "pHYs", 4) != 0) {
      if (!in.skip(std::size_t{length} + 4)) return;
      continue;
    }
    unsigned char chunk[4 + 9 + 4];
    if (length != 9) return;
    std::memcpy(chunk, head + 4, 4);
    if (!in.read(chunk + 4, 9 + 4)) return;
    if (chunkCrc(chunk, 4 + 9) != bigEndian32(chunk + 13)) return;
    if (chunk[12] != 1) return;
    meta.dotsPerInchX = bigEndian32(chunk + 4) * kMetresPerInch;
    meta.dotsPerInchY = bigEndian32(chunk + 8) * kMetresPerInch;
    return;
  }
}

// PNG: after the signature, the first chunk must be a well-formed IHDR.
Result<imageMeta> readPng(HeaderReader& in, HeaderFields fields) {
  unsigned char chunk[4 + 4 + 13 + 4];
  if (!in.read(chunk, sizeof chunk)) return fail("png: truncated IHDR chunk");
  if (std::memcmp(chunk + 4, "IHDR", 4) != 0) return fail("png: missing IHDR chunk");
  if (bigEndian32(chunk) != 13) return fail("png: bad IHDR length");
  if (chunkCrc(chunk + 4, 4 + 13) != bigEndian32(chunk + 21)) return fail("png: IHDR checksum mismatch");
  const unsigned char* ihdr = chunk + 8;
  const std::uint32_t width = bigEndian32(ihdr);
  const std::uint32_t height = bigEndian32(ihdr + 4);
  // The format allows 1 .. 2^31-1 in each direction.
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
    return fail("png: invalid image size " + std::to_string(width) + "x" + std::to_string(height));
  }
  if (!validPngDepth(ihdr[8], ihdr[9])) {
    return fail("png: invalid bit depth " + std::to_string(ihdr[8]) + " for color type " +
                std::to_string(ihdr[9]));
  }
  if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) {
    return fail("png: invalid compression, filter or interlace method");
  }
  imageMeta meta;
  meta.widthPx = width;
  meta.heightPx = height;
  if (fields == HeaderFields::sizeAndResolution) readPngResolution(in, meta);
  return meta;
}

// JFIF (APP0): "JFIF\0", version (2), units (1: per inch, 2: per
// centimetre, 0: aspect ratio only), X and Y density (2 each).
void readJfifResolution(const std::vector<unsigned char>& segment, imageMeta& meta) {
  if (segment.size() < 12 || std::memcmp(segment.data(), "JFIF\0", 5) != 0) return;
  const unsigned units = segment[7];
  const double perUnit = units == 1 ? 1 : units == 2 ? kCentimetresPerInch : 0;
  if (perUnit == 0) return;
  meta.dotsPerInchX = bigEndian16(segment.data() + 8) * perUnit;
  meta.dotsPerInchY = bigEndian16(segment.data() + 10) * perUnit;
}

// EXIF (APP1): "Exif\0\0" and a TIFF structure.
void readExifResolution(const std::vector<unsigned char>& segment, imageMeta& meta) {
  if (segment.size() < 6 || std::memcmp(segment.data(), "Exif\0\0", 6) != 0) return;
  const std::string_view tiff(reinterpret_cast<const char*>(segment.data()) + 6, segment.size() - 6);
  if (const std::optional<DeclaredResolution> declared = exifResolution(tiff)) {
    meta.dotsPerInchX = declared->dotsPerInchX;
    meta.dotsPerInchY = declared->dotsPerInchY;
  }
}

bool declaresResolution(const imageMeta& meta) { return meta.dotsPerInchX > 0 || meta.dotsPerInchY > 0; }

// JPEG: walk the marker segments after SOI up to the frame header. Only the
// markers and the frame header are read, and when asked for the resolution
// the APP0 and APP1 segments; other segments are skipped. The first segment
// that declares a resolution gives it (JFIF's APP0 comes first by rule).
Result<imageMeta> readJpeg(HeaderReader& in, HeaderFields fields) {
  imageMeta meta;
  std::vector<unsigned char> segment;
  const auto truncated = [] { return fail("jpeg: truncated header"); };
  constexpr JpegWalkRules kRules;  // like common decoders, past stray bytes
  for (;;) {
    JpegSegment found;
    switch (nextJpegSegment(in, kRules, found)) {
      case JpegStep::Segment: break;
      case JpegStep::ImageData: return fail("jpeg: no frame header before image data");
      case JpegStep::BadLength: return fail("jpeg: bad segment length");
      case JpegStep::CutShort:
      case JpegStep::StrayByte: return truncated();
    }
    const unsigned marker = found.marker;
    const std::uint32_t length = found.dataBytes + 2;
    const bool resolutionSegment = marker == 0xE0 || marker == 0xE1;
    if (resolutionSegment && fields == HeaderFields::sizeAndResolution && !declaresResolution(meta)) {
      segment.resize(length - 2);
      if (!in.read(segment.data(), segment.size())) return truncated();
      if (marker == 0xE0) {
        readJfifResolution(segment, meta);
      } else {
        readExifResolution(segment, meta);
      }
      continue;
    }
    if (!jpegFrameHeader(marker)) {
      if (!in.skip(length - 2)) return truncated();
      continue;
    }
    // precision (1), lines (2), samples per line (2), components (1), then
    // three bytes per component.
    unsigned char frame[6];
    if (length < 2 + sizeof frame) return fail("jpeg: bad frame header length");
    if (!in.read(frame, sizeof frame)) return truncated();
    const unsigned components = frame[5];
    if (components == 0 || length != 2 + sizeof frame + 3 * components) {
      return fail("jpeg: bad frame header length");
    }
    if (!in.skip(3 * components)) return truncated();
    meta.widthPx = bigEndian16(frame + 3);
    meta.heightPx = bigEndian16(frame + 1);
    return meta;
  }
}

}  // namespace

Result<imageMeta> readImageMeta(std::istream& in, HeaderFields fields) {
  unsigned char sig[kPictureSignatureBytes];
  in.read(reinterpret_cast<char*>(sig), sizeof sig);
  const auto have = static_cast<std::size_t>(in.gcount());
  // What was read beyond a format's signature belongs to the header that
  // follows.
  const auto after = [&](std::size_t n) { return HeaderReader(in, sig + n, have - n); };
  switch (sniffPicture(std::string_view(reinterpret_cast<const char*>(sig), have))) {
    case PictureFormat::Png: {
      HeaderReader reader = after(8);
      return readPng(reader, fields);
    }
    case PictureFormat::Gif: {
      HeaderReader reader = after(6);
      return readGif(reader);
    }
    case PictureFormat::Jpeg: {
      // The start of image; the marker after it is the first of the walk.
      HeaderReader reader = after(2);
      return readJpeg(reader, fields);
    }
    case PictureFormat::Webp:
    case PictureFormat::Bmp:
    case PictureFormat::Tiff:
    case PictureFormat::Other:
      break;
  }
  return fail("image: unknown format");
}

Result<imageMeta> loadImageMeta(const std::filesystem::path& path, HeaderFields fields) {
  // iostreams promise no errno: the reason comes from the platform's open.
  {
    InputFile probe;
    if (int code = probe.open(path); code != 0) {
      return fail("open " + utf8FromPath(path) + ": " + systemErrorText(code));
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return fail("open " + utf8FromPath(path) + ": cannot open file");
  return readImageMeta(in, fields);
}

}  // namespace imgfill
