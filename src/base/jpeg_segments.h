// The walk over a JPEG's marker segments, for every reader that looks into
// a JPEG's header: which markers carry a length, and how the markers, fill
// bytes and lengths between the segments are read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imgfill {

inline constexpr unsigned kJpegStartOfImage = 0xD8;
inline constexpr unsigned kJpegEndOfImage = 0xD9;
inline constexpr unsigned kJpegStartOfScan = 0xDA;

// RST0..RST7, which may stand between the entropy-coded data of a scan.
constexpr bool jpegRestartMarker(unsigned marker) { return marker >= 0xD0 && marker <= 0xD7; }

// The markers with no length and no data: TEM, RST0..RST7 and SOI.
constexpr bool jpegMarkerStandsAlone(unsigned marker) {
  return marker == 0x01 || jpegRestartMarker(marker) || marker == kJpegStartOfImage;
}

// SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC), which share the range.
constexpr bool jpegFrameHeader(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// How forgiving a walk is of what a well-formed file never has between its
// segments.
struct JpegWalkRules {
  // Bytes that are no marker are passed over, as common decoders do;
  // otherwise they end the walk.
  bool passOverStrayBytes = true;
  // FF 00 and a repeated SOI are passed over as markers without a length;
  // otherwise they are read as segments with one.
  bool passOverStuffedAndStart = true;
};

enum class JpegStep {
  Segment,     // a segment's marker and length were read; its data come next
  ImageData,   // SOS or EOI: the header ends here
  CutShort,    // the bytes ended before a segment's marker and length
  BadLength,   // a length below its own two bytes
  StrayByte,   // a byte that is no marker, where the rules stop at one
};

struct JpegSegment {
  unsigned marker = 0;
  std::uint32_t dataBytes = 0;  // after the two length bytes
};

// Reads on from just after SOI (or after the data of the last segment) to
// the next segment's marker and length; for ImageData `segment.marker` is
// the marker reached. `Source` has `bool read(unsigned char* out,
// std::size_t n)`, false when fewer than n bytes are left; the walk reads
// one byte at a time up to the length, so a stream is read no further than
// the header.
template <class Source>
JpegStep nextJpegSegment(Source& in, const JpegWalkRules& rules, JpegSegment& segment) {
  for (;;) {
    unsigned char byte = 0;
    if (!in.read(&byte, 1)) return JpegStep::CutShort;
    if (byte != 0xFF) {
      if (rules.passOverStrayBytes) continue;
      return JpegStep::StrayByte;
    }
    do {
      if (!in.read(&byte, 1)) return JpegStep::CutShort;
    } while (byte == 0xFF);  // fill bytes
    const unsigned marker = byte;
    const bool lengthless = rules.passOverStuffedAndStart
                                ? marker == 0x00 || jpegMarkerStandsAlone(marker)
                                : marker != kJpegStartOfImage && jpegMarkerStandsAlone(marker);
    if (lengthless) continue;
    if (marker == kJpegEndOfImage || marker == kJpegStartOfScan) {
      segment.marker = marker;
      return JpegStep::ImageData;
    }
    unsigned char lengthBytes[2];
    if (!in.read(lengthBytes, 2)) return JpegStep::CutShort;
    const std::uint32_t length = (std::uint32_t{lengthBytes[0]} << 8) | lengthBytes[1];
    if (length < 2) return JpegStep::BadLength;
    segment.marker = marker;
    segment.dataBytes = length - 2;
    return JpegStep::Segment;
  }
}

}  // namespace imgfill
