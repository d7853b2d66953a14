/*
 * Reads a TIFF header and finds its first directory. open settles the byte order, which the
 * integer reads then follow, and firstDirectory chains two such reads. The block only views the
 * bytes, so they must outlive it.
 */
#include "base/tiff_directory.h"

namespace imgfill {

std::optional<TiffBlock> TiffBlock::open(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const std::string_view order = bytes.substr(0, 2);
  if (order != "II" && order != "MM") return std::nullopt;
  const TiffBlock block(bytes, order == "MM");
  // Read in the order just found: "MM" needs 00 2A, "II" needs 2A 00.
  if (block.read16(2) != 42) return std::nullopt;
  return block;
}

std::optional<std::uint16_t> TiffBlock::read16(std::size_t at) const {
  if (!holds(at, 2)) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(bytes_[at]);
  const auto b1 = static_cast<unsigned char>(bytes_[at + 1]);
  return bigEndian_ ? static_cast<std::uint16_t>((b0 << 8) | b1) : static_cast<std::uint16_t>(b0 | (b1 << 8));
}

std::optional<std::uint32_t> TiffBlock::read32(std::size_t at) const {
  if (!holds(at, 4)) return std::nullopt;
  // The four-byte check covers both halves, so neither optional is empty.
  const std::uint32_t first = *read16(at);
  const std::uint32_t second = *read16(at + 2);
  return bigEndian_ ? (first << 16) | second : (second << 16) | first;
}

std::optional<TiffDirectory> TiffBlock::firstDirectory() const {
  const std::optional<std::uint32_t> offset = read32(4);
  if (!offset) return std::nullopt;
  const std::optional<std::uint16_t> entries = read16(*offset);
  if (!entries) return std::nullopt;
  // The entries follow the two-byte count: offset 8 gives firstEntry 10.
  return TiffDirectory{std::size_t{*offset} + 2, *entries};
}

}  // namespace imgfill
