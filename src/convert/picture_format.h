// What kind of picture a file holds, judged by its first bytes.
#pragma once

#include <string>
#include <string_view>

namespace imgfill::convert {

enum class PictureFormat { Png, Gif, Jpeg, Webp, Bmp, Tiff, Other };

// The format whose signature `head` starts with (a dozen bytes suffice).
PictureFormat sniffPictureFormat(std::string_view head);

// For data of no format that can be placed or converted, what it looks like
// to a person: "HEIF", "AVIF", "SVG", "HTML", "PDF", "ICO", "JPEG 2000",
// "JPEG XL", "PSD", "empty file", or "first bytes 3c 21 2d 2d" for anything
// else. `head` is the start of the data (up to a few hundred bytes help
// with text formats).
std::string describeOtherFormat(std::string_view head);

}  // namespace imgfill::convert
