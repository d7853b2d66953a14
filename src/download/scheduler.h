// Obtains a local picture for every distinct canonical address of a
// document's requests, on a pool of worker threads with retries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/worker_pool.h"
#include "links/image_request.h"
#include "base/maps.h"

namespace imgfill {

struct DownloadOutcome {
  PathMap results;    // canonical address -> path of the picture file
  ErrorMap failures;  // canonical address -> error of the last attempt
};

// Where a call of downloadImages stands after one more address finished.
struct DownloadProgress {
  std::size_t total = 0;      // distinct addresses of the call
  std::size_t succeeded = 0;  // addresses with a picture so far
  std::size_t failed = 0;     // addresses given up so far
  std::uint64_t bytes = 0;    // size of the pictures obtained so far
};

// Called after each finished address, from a worker thread (or, for a
// picture found in the cache, from the calling thread before any worker
// starts), never by two threads at once and with counts that only grow. It must not block for
// long: the worker that calls it waits. No lock of the scheduler's results
// is held meanwhile.
using DownloadProgressHook = std::function<void(const DownloadProgress&)>;

// Removes duplicate canonical addresses (the first request of each wins),
// answers those whose picture is in the cache already on the calling thread,
// then hands the rest one at a time to max(threads, 1) workers, each trying
// its address max(retry, 1) times through the image cache. Returns only when
// every distinct address is a key of exactly one of the two maps and every
// worker has ended; starts no thread when there is nothing to download.
// Never fails as a whole. With `onProgress` empty no progress is tracked at
// all. With `pool` the work goes to its workers instead (and `threads` is
// not used): the same workers then serve every call, and none is started
// or ended for this one.
DownloadOutcome downloadImages(const std::vector<imageRequest>& requests,
                               const std::string& cacheDir, std::int64_t threads,
                               std::int64_t retry,
                               const DownloadProgressHook& onProgress = {},
                               DownloadWorkers* pool = nullptr);

}  // namespace imgfill
