// The per-document image cache on disk and the download into it.
#pragma once

#include <string>
#include <string_view>

#include "links/image_request.h"
#include "base/error.h"

namespace imgfill {

// Name of the cache folder of the document at `inputPath`: its file name
// without the extension, followed by "_images".
std::string cacheDirName(std::string_view inputPath);

// The path of the picture of `req` in `cacheDir`, from the cache or freshly
// downloaded into it. Safe to call from several threads for different
// addresses.
Result<std::string> ensureImage(const imageRequest& req, const std::string& cacheDir);

}  // namespace imgfill
