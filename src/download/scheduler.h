// Obtains a local picture for every distinct canonical address of a
// document's requests, on a pool of worker threads with retries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "links/image_request.h"
#include "base/maps.h"

namespace imgfill {

struct DownloadOutcome {
  PathMap results;    // canonical address -> path of the picture file
  ErrorMap failures;  // canonical address -> error of the last attempt
};

// Returns only when every distinct address has its one outcome and every
// worker has ended.
DownloadOutcome downloadImages(const std::vector<imageRequest>& requests,
                               const std::string& cacheDir, std::int64_t threads,
                               std::int64_t retry);

}  // namespace imgfill
