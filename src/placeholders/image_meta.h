// The pixel size that a GIF, PNG or JPEG header declares, and on request its
// resolution, read without decoding the picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>

#include "base/error.h"

namespace imgfill {

struct imageMeta {
  std::int64_t widthPx = 0;
  std::int64_t heightPx = 0;
  // Dots per inch as the header declares them; 0 when it declares none (or
  // when they were not asked for). Finite and >= 0, not checked for sense.
  double dotsPerInchX = 0;
  double dotsPerInchY = 0;
};

// What to read: the size alone reads exactly as far as the size is declared;
// with the resolution, a PNG is read on up to its first image data chunk
// (for pHYs) and a JPEG's JFIF and EXIF segments before the frame header are
// looked into. A resolution that cannot be read is left at 0: it never makes
// a readable header fail.
enum class HeaderFields { size, sizeAndResolution };

// Reads the header at the current position of `in`, only as far as the size
// is declared (and at most the first kPictureSignatureBytes for the
// signature, base/picture_format.h): GIF (logical screen), PNG (IHDR) or
// JPEG (frame header).
// Fails with "image: unknown format" for any other content, and with a
// "gif: ", "png: " or "jpeg: " error when the header is cut short or broken;
// a PNG size of 0 is broken, a GIF or JPEG size of 0 is passed on as read.
Result<imageMeta> readImageMeta(std::istream& in, HeaderFields fields = HeaderFields::size);

// readImageMeta on the file at `path`, which is opened only for the call and
// never changed. Fails with "open <path>: <reason>" when it cannot be opened.
Result<imageMeta> loadImageMeta(const std::filesystem::path& path,
                                HeaderFields fields = HeaderFields::size);

}  // namespace imgfill
