// The picture types the tool knows, one table for every layer: the cache
// names its files by them, the downloader maps addresses and media types to
// them, and the document package gives its media parts their content types.
#pragma once

#include <array>
#include <string_view>

namespace imgfill {

struct PictureType {
  std::string_view extension;      // with its dot, as cache files are named: ".jpg"
  std::string_view otherSpelling;  // the same type in an address or a file name: ".jpeg"; or empty
  std::string_view mediaType;      // "image/jpeg"
  // Whether a document takes a media part of this type as it is. A WebP
  // picture is placed only when -convert makes a PNG of it.
  bool mediaPart;
};

// In the order in which the cache looks for an existing file.
inline constexpr std::array<PictureType, 6> pictureTypes = {{
    {".jpg", ".jpeg", "image/jpeg", true},
    {".png", "", "image/png", true},
    {".gif", "", "image/gif", true},
    {".bmp", "", "image/bmp", true},
    {".tiff", ".tif", "image/tiff", true},
    {".webp", "", "image/webp", false},
}};

}  // namespace imgfill
