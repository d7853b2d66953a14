// Working out a picture's type from its address, its Content-Type and its
// first bytes. Every extension produced here is one of pictureTypes
// (base/picture_types.h): ".jpg", ".png", ".gif", ".bmp", ".tiff", ".webp".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

// How many leading bytes of a download are kept for sniffing.
inline constexpr std::size_t signatureSampleBytes = 512;

// ".jpg" for ".jpg"/".jpeg", ".tiff" for ".tif"/".tiff", ".png", ".gif",
// ".bmp", ".webp" for themselves (after trimming white space and
// lower-casing ASCII letters); empty for anything else.
std::string sanitizeExt(std::string_view ext);

// The extension for a media type, by prefix after trimming white space and
// lower-casing: image/jpeg, image/png, image/gif, image/bmp, image/tiff,
// image/webp. Parameters do not matter; anything else gives empty.
std::string contentTypeToExt(std::string_view contentType);

// The extension that the content sniffing of the first bytes of `data`
// (sniffPicture) leads to: JPEG, PNG, GIF, BMP and WebP signatures; empty
// otherwise (TIFF is never recognised by content).
std::string detectImageExt(std::string_view data);

// The extension of a download: from the address `rawURL` (its
// paths::pathExtension, query and fragment included in the scan), else
// from `contentType`, else from
// `sample`. Fails with "unsupported image type for <rawURL>".
Result<std::string> resolveExtension(std::string_view rawURL, std::string_view contentType,
                                     std::string_view sample);

}  // namespace imgfill
