/*
 * Walks the entries of a TIFF block's first directory once, collecting two resolutions and their
 * unit, and converts to dots per inch only after the loop, since the unit's entry may follow the
 * values it scales. Every read is an optional, so a field that is cut off ends as an empty result.
 */
#include "placeholders/exif_resolution.h"

#include <cstdint>

#include "base/tiff_directory.h"

namespace imgfill {
namespace {

constexpr std::uint16_t kTagXResolution = 0x011A;
constexpr std::uint16_t kTagYResolution = 0x011B;
constexpr std::uint16_t kTagResolutionUnit = 0x0128;
constexpr std::uint16_t kUnitInch = 2;
constexpr std::uint16_t kUnitCentimetre = 3;
constexpr double kCentimetresPerInch = 2.54;

// A RATIONAL entry's value: numerator / denominator at the entry's offset.
std::optional<double> rationalAt(const TiffBlock& tiff, std::size_t entry) {
  // A failed read is an empty optional, which also compares unequal to the type, so this one test
  // covers both cases.
  if (tiff.read16(entry + 2) != kTiffTypeRational) return std::nullopt;
  const std::optional<std::uint32_t> count = tiff.read32(entry + 4);
  if (!count || *count < 1) return std::nullopt;
  const std::optional<std::uint32_t> offset = tiff.read32(entry + 8);
  if (!offset) return std::nullopt;
  const std::optional<std::uint32_t> numerator = tiff.read32(*offset);
  // Widened before adding, so that an offset near 2^32 does not wrap to the block's start where
  // size_t has 64 bits.
  const std::optional<std::uint32_t> denominator = tiff.read32(std::size_t{*offset} + 4);
  if (!numerator || !denominator || *denominator == 0) return std::nullopt;
  return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

}  // namespace

std::optional<DeclaredResolution> exifResolution(std::string_view block) {
  const std::optional<TiffBlock> tiff = TiffBlock::open(block);
  if (!tiff) return std::nullopt;
  const std::optional<TiffDirectory> directory = tiff->firstDirectory();
  if (!directory) return std::nullopt;

  std::optional<double> x, y;
  std::uint16_t unit = kUnitInch;  // the format's default
  for (std::uint32_t i = 0; i < directory->entries; ++i) {
    const std::size_t entry = directory->entryAt(i);
    // Only the tag need lie inside the block: a field of an entry that is
    // not read may be cut off.
    const std::optional<std::uint16_t> tag = tiff->read16(entry);
    if (!tag) return std::nullopt;
    if (*tag == kTagXResolution) {
      // A repeated tag overwrites the earlier value, even with nothing when the later entry is
      // malformed.
      x = rationalAt(*tiff, entry);
    } else if (*tag == kTagYResolution) {
      y = rationalAt(*tiff, entry);
    } else if (*tag == kTagResolutionUnit) {
      // A SHORT fits in the entry's four value bytes and is read in place, whereas a RATIONAL
      // needs eight and is reached through an offset.
      const std::optional<std::uint16_t> value = tiff->read16(entry + 8);
      if (tiff->read16(entry + 2) != kTiffTypeShort || !value) return std::nullopt;
      unit = *value;
    }
  }
  if (!x || !y) return std::nullopt;
  if (unit == kUnitInch) return DeclaredResolution{*x, *y};
  // For example, 118 dots per centimetre become 118 * 2.54 = 299.72 per inch.
  if (unit == kUnitCentimetre) return DeclaredResolution{*x * kCentimetresPerInch, *y * kCentimetresPerInch};
  return std::nullopt;
}

}  // namespace imgfill
