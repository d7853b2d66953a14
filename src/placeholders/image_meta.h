// The pixel size that a GIF, PNG or JPEG header declares, read without
// decoding the picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>

#include "base/error.h"

namespace imgfill {

struct imageMeta {
  std::int64_t widthPx = 0;
  std::int64_t heightPx = 0;
};

// Reads the header at the current position of `in`, only as far as the size
// is declared: GIF (logical screen), PNG (IHDR) or JPEG (frame header).
// Fails with "image: unknown format" for any other content, and with a
// "gif: ", "png: " or "jpeg: " error when the header is cut short or broken;
// a PNG size of 0 is broken, a GIF or JPEG size of 0 is passed on as read.
Result<imageMeta> readImageMeta(std::istream& in);

// readImageMeta on the file at `path`, which is opened only for the call and
// never changed. Fails with "open <path>: <reason>" when it cannot be opened.
Result<imageMeta> loadImageMeta(const std::filesystem::path& path);

}  // namespace imgfill
