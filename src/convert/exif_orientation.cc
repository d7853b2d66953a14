#include "convert/exif_orientation.h"

#include <cstdint>

#include "base/jpeg_segments.h"
#include "base/tiff_directory.h"

namespace imgfill::convert {
namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr unsigned kApp1 = 0xE1;

// The orientation entry of the TIFF structure at [start, end) of `d`.
std::optional<ExifOrientation> orientationInTiff(std::string_view d, std::size_t start, std::size_t end) {
  const std::optional<TiffBlock> tiff = TiffBlock::open(d.substr(start, end - start));
  if (!tiff) return std::nullopt;
  const std::optional<TiffDirectory> directory = tiff->firstDirectory();
  if (!directory) return std::nullopt;
  for (std::uint32_t i = 0; i < directory->entries; ++i) {
    const std::size_t entry = directory->entryAt(i);
    // Every entry up to the one sought lies whole inside the block.
    if (!tiff->holds(entry, kTiffEntryBytes)) return std::nullopt;
    if (tiff->read16(entry) != kOrientationTag) continue;
    if (tiff->read16(entry + 2) != kTiffTypeShort || *tiff->read32(entry + 4) < 1) return std::nullopt;
    return ExifOrientation{*tiff->read16(entry + 8), start + entry + 8, tiff->bigEndian()};
  }
  return std::nullopt;
}

// The JPEG data from a position on; the position is that of the next byte.
class BytesFrom {
 public:
  BytesFrom(std::string_view d, std::size_t at) : d_(d), at_(at) {}

  bool read(unsigned char* out, std::size_t n) {
    if (d_.size() - at_ < n) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(d_[at_ + i]);
    at_ += n;
    return true;
  }

  std::size_t at() const { return at_; }
  std::size_t left() const { return d_.size() - at_; }
  void skip(std::size_t n) { at_ += n; }

 private:
  std::string_view d_;
  std::size_t at_;
};

}  // namespace

std::optional<ExifOrientation> findExifOrientation(std::string_view d) {
  if (d.size() < 4 || static_cast<std::uint8_t>(d[0]) != 0xFF || static_cast<std::uint8_t>(d[1]) != kJpegStartOfImage) {
    return std::nullopt;
  }
  // Stricter than the document's walk: stray bytes, FF 00 or a second SOI
  // before the Exif segment end the search.
  constexpr JpegWalkRules kRules{.passOverStrayBytes = false, .passOverStuffedAndStart = false};
  BytesFrom in(d, 2);
  JpegSegment segment;
  // Image data or their end come after the Exif segment if there is one.
  while (nextJpegSegment(in, kRules, segment) == JpegStep::Segment) {
    if (segment.dataBytes > in.left()) return std::nullopt;
    const std::size_t data = in.at();
    const std::size_t end = data + segment.dataBytes;
    if (segment.marker == kApp1 && segment.dataBytes >= 6 && d.compare(data, 6, std::string_view("Exif\0\0", 6)) == 0) {
      return orientationInTiff(d, data + 6, end);
    }
    in.skip(segment.dataBytes);
  }
  return std::nullopt;
}

}  // namespace imgfill::convert
