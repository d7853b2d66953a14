// The per-document image cache on disk and the download into it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cache/fetch.h"
#include "links/image_request.h"

namespace imgfill {

// Name of the cache folder of the document at `inputPath`: its file name
// without the extension, followed by "_images" ("Report.final.DOCX" gives
// "Report.final_images", ".docx" gives "_images").
std::string cacheDirName(std::string_view inputPath);

// The path of the picture of `req` already in `cacheDir`, or empty when
// there is none: what ensureImage would answer from the cache, at the cost
// of at most six file-status queries and nothing else. Thread-safe.
std::string cachedImage(const imageRequest& req, const std::string& cacheDir);

// The path of the picture of `req` in `cacheDir` (joined to it, so relative
// when `cacheDir` is), from the cache or freshly downloaded into it.
// A cached picture is returned without any network access and without an
// access key. Otherwise the picture is downloaded into a temporary file and
// moved to its final name once its type is known; after any failure no
// temporary file and no final file is left behind. Error messages never
// show an access key.
// `timeLimit` bounds the download (tests shorten it).
// Safe to call from several threads for different canonical addresses.
Result<std::string> ensureImage(const imageRequest& req, const std::string& cacheDir,
                                std::chrono::milliseconds timeLimit);
Result<std::string> ensureImage(const imageRequest& req, const std::string& cacheDir);

}  // namespace imgfill
