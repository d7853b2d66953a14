// Image headers made byte by byte for the header reader's tests: each one
// declares a chosen size, and can be broken on purpose.
#pragma once

#include <cstdint>
#include <string>

#include "support/files/crc32.h"

namespace imgfill::imagetest {

inline void putBigEndian32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

inline void putBigEndian16(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

inline void putLittleEndian16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

inline void putPngChunk(std::string& out, const std::string& type, const std::string& data) {
  putBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  out += type;
  out += data;
  putBigEndian32(out, testfiles::crc32(type + data));
}

// Signature, IHDR with the given fields and a valid checksum, IEND: no pixel
// data, which the header reader never looks at.
inline std::string pngHeader(std::uint32_t width, std::uint32_t height, int bitDepth = 8,
                             int colourType = 2, int interlace = 0) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  putBigEndian32(ihdr, width);
  putBigEndian32(ihdr, height);
  ihdr += static_cast<char>(bitDepth);
  ihdr += static_cast<char>(colourType);
  ihdr += std::string(2, '\0');  // compression, filter
  ihdr += static_cast<char>(interlace);
  putPngChunk(out, "IHDR", ihdr);
  putPngChunk(out, "IEND", "");
  return out;
}

// A pHYs chunk: pixels per unit in x and y, unit 1 (metre) or 0 (aspect
// ratio only).
inline std::string pngPhys(std::uint32_t x, std::uint32_t y, int unit = 1) {
  std::string data;
  putBigEndian32(data, x);
  putBigEndian32(data, y);
  data += static_cast<char>(unit);
  std::string out;
  putPngChunk(out, "pHYs", data);
  return out;
}

// pngHeader with `chunks` (whole chunks, as pngPhys makes them) between
// IHDR and IEND.
inline std::string pngWithChunks(std::uint32_t width, std::uint32_t height, const std::string& chunks) {
  const std::string plain = pngHeader(width, height);
  const std::size_t iend = plain.size() - 12;
  return plain.substr(0, iend) + chunks + plain.substr(iend);
}

// Signature and logical screen descriptor; with a global colour table of
// 2 entries when asked, then the trailer.
inline std::string gifHeader(std::uint32_t width, std::uint32_t height,
                             const std::string& version = "GIF89a", bool colourTable = false) {
  std::string out = version;
  putLittleEndian16(out, width);
  putLittleEndian16(out, height);
  out += static_cast<char>(colourTable ? 0x80 : 0x00);  // table flag, size 2^(0+1)
  out += std::string(2, '\0');                          // background, aspect
  if (colourTable) out += std::string("\x00\x00\x00\xff\xff\xff", 6);
  out += ';';
  return out;
}

inline std::string jpegSegment(unsigned marker, const std::string& payload) {
  std::string out("\xFF", 1);
  out += static_cast<char>(marker);
  putBigEndian16(out, static_cast<std::uint32_t>(payload.size() + 2));
  out += payload;
  return out;
}

// A frame header (SOFn) for `components` components.
inline std::string jpegFrame(unsigned sofMarker, std::uint32_t width, std::uint32_t height,
                             int components = 3) {
  std::string payload;
  payload += '\x08';  // precision
  putBigEndian16(payload, height);
  putBigEndian16(payload, width);
  payload += static_cast<char>(components);
  for (int c = 1; c <= components; ++c) payload += std::string{static_cast<char>(c), '\x11', '\x00'};
  return jpegSegment(sofMarker, payload);
}

inline std::string jpegStart() { return std::string("\xFF\xD8", 2); }

inline std::string jfifApp0() {
  return jpegSegment(0xE0, std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
}

inline std::string jpegScanAndEnd() {
  return jpegSegment(0xDA, std::string("\x01\x01\x00\x00\x3f\x00", 6)) + std::string("\x12\x34\xFF\xD9", 4);
}

// A JFIF APP0 segment with the given density unit (0 aspect ratio, 1 per
// inch, 2 per centimetre) and densities.
inline std::string jfifApp0(int units, std::uint32_t x, std::uint32_t y) {
  std::string payload("JFIF\0\x01\x02", 7);
  payload += static_cast<char>(units);
  putBigEndian16(payload, x);
  putBigEndian16(payload, y);
  payload += std::string(2, '\0');  // no thumbnail
  return jpegSegment(0xE0, payload);
}

// The resolution entries of an EXIF block, written byte by byte in either
// byte order: XResolution and YResolution as RATIONAL numerator/denominator,
// and ResolutionUnit when `unit` is not 0.
struct ExifResolution {
  bool bigEndian = false;
  std::uint32_t xNum = 72, xDen = 1, yNum = 72, yDen = 1;
  int unit = 2;
};

inline std::string exifTiff(const ExifResolution& r) {
  std::string out;
  const auto put16 = [&](std::uint32_t v) {
    if (r.bigEndian) {
      putBigEndian16(out, v);
    } else {
      putLittleEndian16(out, v);
    }
  };
  const auto put32 = [&](std::uint32_t v) {
    if (r.bigEndian) {
      put16(v >> 16);
      put16(v & 0xFFFF);
    } else {
      put16(v & 0xFFFF);
      put16(v >> 16);
    }
  };
  out += r.bigEndian ? "MM" : "II";
  put16(42);
  put32(8);  // the first directory follows the header
  const std::uint32_t entries = r.unit != 0 ? 4 : 3;
  const std::uint32_t dataAt = 8 + 2 + 12 * entries + 4;
  put16(entries);
  // An orientation entry first, which the reader passes over.
  put16(0x0112), put16(3), put32(1), put16(1), put16(0);
  put16(0x011A), put16(5), put32(1), put32(dataAt);
  put16(0x011B), put16(5), put32(1), put32(dataAt + 8);
  if (r.unit != 0) put16(0x0128), put16(3), put32(1), put16(static_cast<std::uint32_t>(r.unit)), put16(0);
  put32(0);  // no next directory
  put32(r.xNum), put32(r.xDen), put32(r.yNum), put32(r.yDen);
  return out;
}

inline std::string exifApp1(const std::string& tiff) {
  return jpegSegment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

// SOI, APP0, a comment, a quantisation table, the frame header, a Huffman
// table, a scan and EOI: the segments a camera or editor writes, in order.
inline std::string jpegHeader(std::uint32_t width, std::uint32_t height, unsigned sofMarker = 0xC0) {
  return jpegStart() + jfifApp0() + jpegSegment(0xFE, "made in a test") +
         jpegSegment(0xDB, std::string(65, '\x01')) + jpegFrame(sofMarker, width, height) +
         jpegSegment(0xC4, std::string(20, '\x00')) + jpegScanAndEnd();
}

}  // namespace imgfill::imagetest
