// The TIFF structure (as in a JPEG's Exif segment): its byte order, its
// first image directory and its entries, every read checked against the
// block's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace imgfill {

inline constexpr std::uint16_t kTiffTypeShort = 3;
inline constexpr std::uint16_t kTiffTypeRational = 5;
inline constexpr std::size_t kTiffEntryBytes = 12;  // tag, type, count, value or offset

// An image directory: its entry count and where its first entry starts.
struct TiffDirectory {
  std::size_t firstEntry = 0;
  std::uint16_t entries = 0;

  std::size_t entryAt(std::uint32_t i) const { return firstEntry + kTiffEntryBytes * std::size_t{i}; }
};

class TiffBlock {
 public:
  // The block when it starts with "II" or "MM" and the number 42 in that
  // byte order; nothing otherwise or when it is shorter than the 8-byte
  // header.
  static std::optional<TiffBlock> open(std::string_view bytes);

  bool bigEndian() const { return bigEndian_; }

  // Whether [at, at + n) lies inside the block.
  bool holds(std::size_t at, std::size_t n) const { return at <= bytes_.size() && bytes_.size() - at >= n; }

  // Integers of the block's byte order at offset `at` from its start;
  // nothing when they do not lie inside it.
  std::optional<std::uint16_t> read16(std::size_t at) const;
  std::optional<std::uint32_t> read32(std::size_t at) const;

  // The directory that the header points to; nothing when its offset or
  // its entry count lies outside the block. Its entries are not checked.
  std::optional<TiffDirectory> firstDirectory() const;

 private:
  TiffBlock(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  std::string_view bytes_;
  bool bigEndian_ = false;
};

}  // namespace imgfill
