// Image headers made byte by byte for the header reader's tests: each one
// declares a chosen size, and can be broken on purpose.
#pragma once

#include <cstdint>
#include <string>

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

inline std::uint32_t crc32Of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

inline void putPngChunk(std::string& out, const std::string& type, const std::string& data) {
  putBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  out += type;
  out += data;
  putBigEndian32(out, crc32Of(type + data));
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

// SOI, APP0, a comment, a quantisation table, the frame header, a Huffman
// table, a scan and EOI: the segments a camera or editor writes, in order.
inline std::string jpegHeader(std::uint32_t width, std::uint32_t height, unsigned sofMarker = 0xC0) {
  return jpegStart() + jfifApp0() + jpegSegment(0xFE, "made in a test") +
         jpegSegment(0xDB, std::string(65, '\x01')) + jpegFrame(sofMarker, width, height) +
         jpegSegment(0xC4, std::string(20, '\x00')) + jpegScanAndEnd();
}

}  // namespace imgfill::imagetest
