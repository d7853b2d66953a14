// What kind of picture some bytes hold, judged by their first bytes: the one
// place that knows the signatures, for the cache (a download's type), the
// conversions and the document (a picture's header).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace imgfill {

enum class PictureFormat { Png, Gif, Jpeg, Webp, Bmp, Tiff, Other };

// How many leading bytes decide every format.
inline constexpr std::size_t kPictureSignatureBytes = 14;

// The format whose signature `head` starts with: the PNG signature,
// "GIF87a" or "GIF89a", FF D8 FF (the start-of-image marker and the marker
// that every JPEG has after it), "RIFF", four bytes and "WEBPVP" (the first
// chunk of every WebP, VP8, VP8L or VP8X), "BM", or a classic or big TIFF
// header in either byte order. Anything else, a shorter head included, is
// Other.
PictureFormat sniffPicture(std::string_view head);

// The extension the tool names a picture of `format` by (".jpg", ".png",
// ".gif", ".bmp", ".tiff", ".webp"; see base/picture_types.h); empty for
// Other.
std::string_view pictureExtension(PictureFormat format);

// For data of no format that can be placed or converted, what it looks like
// to a person: "HEIF", "AVIF", "SVG", "HTML", "PDF", "ICO", "JPEG 2000",
// "JPEG XL", "PSD", "empty file", or "first bytes 3c 21 2d 2d" for anything
// else. `head` is the start of the data (up to a few hundred bytes help
// with text formats).
std::string describeOtherFormat(std::string_view head);

}  // namespace imgfill
