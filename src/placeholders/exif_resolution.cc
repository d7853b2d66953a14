#include "placeholders/exif_resolution.h"

#include <cstdint>

namespace imgfill {
namespace {

constexpr std::uint16_t kTagXResolution = 0x011A;
constexpr std::uint16_t kTagYResolution = 0x011B;
constexpr std::uint16_t kTagResolutionUnit = 0x0128;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeRational = 5;
constexpr std::uint16_t kUnitInch = 2;
constexpr std::uint16_t kUnitCentimetre = 3;
constexpr double kCentimetresPerInch = 2.54;

// Reads integers of the block's byte order, every read checked against the
// block's end.
class TiffBytes {
 public:
  explicit TiffBytes(std::string_view bytes) : bytes_(bytes) {}

  bool setByteOrder() {
    if (bytes_.size() < 8) return false;
    if (bytes_.substr(0, 2) == "II") {
      littleEndian_ = true;
    } else if (bytes_.substr(0, 2) == "MM") {
      littleEndian_ = false;
    } else {
      return false;
    }
    std::uint16_t magic = 0;
    return read16(2, magic) && magic == 42;
  }

  bool read16(std::size_t at, std::uint16_t& out) const {
    if (at > bytes_.size() || bytes_.size() - at < 2) return false;
    const auto b0 = static_cast<unsigned char>(bytes_[at]);
    const auto b1 = static_cast<unsigned char>(bytes_[at + 1]);
    out = littleEndian_ ? static_cast<std::uint16_t>(b0 | (b1 << 8))
                        : static_cast<std::uint16_t>((b0 << 8) | b1);
    return true;
  }

  bool read32(std::size_t at, std::uint32_t& out) const {
    std::uint16_t first = 0, second = 0;
    if (!read16(at, first) || !read16(at + 2, second)) return false;
    out = littleEndian_ ? (std::uint32_t{second} << 16) | first : (std::uint32_t{first} << 16) | second;
    return true;
  }

 private:
  std::string_view bytes_;
  bool littleEndian_ = true;
};

// A RATIONAL entry's value: numerator / denominator at the entry's offset.
std::optional<double> rationalAt(const TiffBytes& tiff, std::size_t entry) {
  std::uint16_t type = 0;
  std::uint32_t count = 0, offset = 0, numerator = 0, denominator = 0;
  if (!tiff.read16(entry + 2, type) || type != kTypeRational) return std::nullopt;
  if (!tiff.read32(entry + 4, count) || count < 1) return std::nullopt;
  if (!tiff.read32(entry + 8, offset)) return std::nullopt;
  if (!tiff.read32(offset, numerator) || !tiff.read32(std::size_t{offset} + 4, denominator)) {
    return std::nullopt;
  }
  if (denominator == 0) return std::nullopt;
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

}  // namespace

std::optional<DeclaredResolution> exifResolution(std::string_view block) {
  TiffBytes tiff(block);
  if (!tiff.setByteOrder()) return std::nullopt;
  std::uint32_t directory = 0;
  std::uint16_t entries = 0;
  if (!tiff.read32(4, directory) || !tiff.read16(directory, entries)) return std::nullopt;

  std::optional<double> x, y;
  std::uint16_t unit = kUnitInch;  // the format's default
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = std::size_t{directory} + 2 + 12 * std::size_t{i};
    std::uint16_t tag = 0;
    if (!tiff.read16(entry, tag)) return std::nullopt;
    if (tag == kTagXResolution) {
      x = rationalAt(tiff, entry);
    } else if (tag == kTagYResolution) {
      y = rationalAt(tiff, entry);
    } else if (tag == kTagResolutionUnit) {
      std::uint16_t type = 0;
      if (!tiff.read16(entry + 2, type) || type != kTypeShort || !tiff.read16(entry + 8, unit)) {
        return std::nullopt;
      }
    }
  }
  if (!x || !y) return std::nullopt;
  if (unit == kUnitInch) return DeclaredResolution{*x, *y};
  if (unit == kUnitCentimetre) return DeclaredResolution{*x * kCentimetresPerInch, *y * kCentimetresPerInch};
  return std::nullopt;
}

}  // namespace imgfill
