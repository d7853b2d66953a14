#include "convert/exif_orientation.h"

#include <cstdint>

namespace imgfill::convert {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

std::uint32_t read16(std::string_view d, std::size_t at, bool bigEndian) {
  const auto a = static_cast<std::uint8_t>(d[at]);
  const auto b = static_cast<std::uint8_t>(d[at + 1]);
  return bigEndian ? (std::uint32_t{a} << 8) | b : (std::uint32_t{b} << 8) | a;
}

std::uint32_t read32(std::string_view d, std::size_t at, bool bigEndian) {
  const std::uint32_t first = read16(d, at, bigEndian);
  const std::uint32_t second = read16(d, at + 2, bigEndian);
  return bigEndian ? (first << 16) | second : (second << 16) | first;
}

// The orientation entry of the TIFF structure at [start, end) of `d`.
std::optional<ExifOrientation> orientationInTiff(std::string_view d, std::size_t start, std::size_t end) {
  if (end - start < 8) return std::nullopt;
  bool bigEndian;
  if (d.compare(start, 4, std::string_view("II*\0", 4)) == 0) {
    bigEndian = false;
  } else if (d.compare(start, 4, std::string_view("MM\0*", 4)) == 0) {
    bigEndian = true;
  } else {
    return std::nullopt;
  }
  const std::uint64_t ifd = read32(d, start + 4, bigEndian);
  if (ifd + 2 > end - start) return std::nullopt;
  const std::size_t entries = start + ifd + 2;
  const std::uint32_t count = read16(d, start + ifd, bigEndian);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = entries + std::size_t{i} * 12;
    if (entry + 12 > end) return std::nullopt;
    if (read16(d, entry, bigEndian) != kOrientationTag) continue;
    if (read16(d, entry + 2, bigEndian) != kShortType || read32(d, entry + 4, bigEndian) < 1) return std::nullopt;
    return ExifOrientation{read16(d, entry + 8, bigEndian), entry + 8, bigEndian};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExifOrientation> findExifOrientation(std::string_view d) {
  if (d.size() < 4 || static_cast<std::uint8_t>(d[0]) != 0xFF || static_cast<std::uint8_t>(d[1]) != 0xD8) {
    return std::nullopt;
  }
  std::size_t at = 2;
  while (at + 4 <= d.size()) {
    if (static_cast<std::uint8_t>(d[at]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<std::uint8_t>(d[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data or end: no Exif before
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::size_t length = (std::size_t{static_cast<std::uint8_t>(d[at + 2])} << 8) |
                               static_cast<std::uint8_t>(d[at + 3]);
    if (length < 2 || at + 2 + length > d.size()) return std::nullopt;
    const std::size_t data = at + 4;
    const std::size_t end = at + 2 + length;
    if (marker == 0xE1 && end - data >= 6 && d.compare(data, 6, std::string_view("Exif\0\0", 6)) == 0) {
      return orientationInTiff(d, data + 6, end);
    }
    at = end;
  }
  return std::nullopt;
}

}  // namespace imgfill::convert
