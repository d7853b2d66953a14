// A tiny PNG writer for fixtures: solid-colour RGB images, the pixel data
// kept in stored (uncompressed) deflate blocks, so no compressor is needed.
#include <cstdint>
#include <string>

#include "support/docx/fixture.h"
#include "support/files/crc32.h"

namespace imgfill::docxtest {

namespace {

// Both sums are reduced at every byte, so they stay below 65521 and fit 16 bits each in the
// result. `a` starts at 1, so empty input gives 1. The single byte 0x61 gives a = 98 and b = 98,
// hence 0x00620062.
std::uint32_t adler32(const std::string& bytes) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void putBigEndian(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The length counts `data` alone, but the CRC covers the type as well, so the two are joined
// first.
void putChunk(std::string& out, const char* type, const std::string& data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type) + data;
  out += typed;
  putBigEndian(out, testfiles::crc32(typed));
}

// A stored block holds its length in 16 bits, followed by the complement, so longer data is split:
// 70000 bytes become blocks of 65535 and 4465, the second flagged as last. The loop tests at its
// end so that empty input still gets a final block.
std::string zlibStored(const std::string& raw) {
  std::string out("\x78\x01", 2);
  std::size_t pos = 0;
  do {
    std::size_t len = std::min<std::size_t>(raw.size() - pos, 65535);
    bool last = pos + len == raw.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(len & 0xFF);
    out += static_cast<char>(len >> 8);
    out += static_cast<char>(~len & 0xFF);
    out += static_cast<char>((~len >> 8) & 0xFF);
    out.append(raw, pos, len);
    pos += len;
  } while (pos < raw.size());
  putBigEndian(out, adler32(raw));
  return out;
}

}  // namespace

std::string pngBytes(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  putChunk(out, "IHDR", header);

  // Each row starts with a filter byte, left 0 for unfiltered pixels; a width of 4 gives 13 bytes.
  std::string row(1 + 3 * static_cast<std::size_t>(width), '\0');
  for (std::uint32_t x = 0; x < width; ++x) {
    row[1 + 3 * x] = static_cast<char>(rgb >> 16);
    row[2 + 3 * x] = static_cast<char>(rgb >> 8);
    row[3 + 3 * x] = static_cast<char>(rgb);
  }
  std::string raw;
  raw.reserve(row.size() * height);
  for (std::uint32_t y = 0; y < height; ++y) raw += row;
  putChunk(out, "IDAT", zlibStored(raw));
  putChunk(out, "IEND", "");
  return out;
}

}  // namespace imgfill::docxtest
