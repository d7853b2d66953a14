// One address, tried a bounded number of times through the image cache.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "cache/cache.h"
#include "cache/fetch.h"
#include "cache/pictures_to_name.h"
#include "links/image_request.h"

namespace imgfill {

// Calls ensureImage(req, cacheDir, fetch, toName, beforeNaming) up to max(retry, 1) times in
// immediate succession (no pause between attempts) and returns the first
// path obtained, or the error of the last attempt unchanged.
// Safe to call from several threads for different addresses.
Result<std::string> attemptDownload(const imageRequest& req, const std::string& cacheDir,
                                    std::int64_t retry, const FetchContext& fetch,
                                    PicturesToName* toName = nullptr, const NewPictureHook& beforeNaming = {});

}  // namespace imgfill
