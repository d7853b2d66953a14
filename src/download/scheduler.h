// Obtains a local picture for every request of a document, on the run's
// worker pool with retries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cache/fetch.h"
#include "download/worker_pool.h"
#include "links/image_request.h"

namespace imgfill {

// Element i is what became of requests[i]: the path of its picture file, or
// the error of its last attempt.
using DownloadOutcome = std::vector<Result<std::string>>;

// Where a call of downloadImages stands after one more address finished.
struct DownloadProgress {
  std::size_t total = 0;      // distinct addresses of the call
  std::size_t succeeded = 0;  // addresses with a picture so far
  std::size_t failed = 0;     // addresses given up so far
  std::uint64_t bytes = 0;    // size of the pictures obtained so far
};

// Called after each finished address, from a worker thread (or, for a
// picture found in the cache, from the calling thread before any worker
// starts), never by two threads at once and with counts that only grow. It
// must not block for long: the worker that calls it waits.
using DownloadProgressHook = std::function<void(const DownloadProgress&)>;

// Called once per request as soon as its outcome is known, with the
// request's index, that outcome and, for a picture, a path that reads its
// bytes during the call: the cached file itself, or the file of a new
// download that still waits for its name (the outcome names the path it is
// to get). Called from the worker that got the outcome, before the
// worker's next request, or for a picture found in the cache from the
// calling thread before any worker starts; calls for different requests may
// run at the same time. A new picture whose file then fails to take its name
// fails in the returned outcome only: what the hook made of it is the
// caller's to drop. (A file another run put under that name first holds a
// download of the same address.)
using RequestDoneHook = std::function<void(std::size_t request, const Result<std::string>& outcome,
                                           const std::filesystem::path& readable)>;

// Called once per request when its outcome is final, as the returned
// outcome has it: for a picture found in the cache and for a failure right
// after RequestDoneHook, for a new picture once its file took its name (or
// could not). Called from a worker, from the thread that names the new
// pictures, or from the calling thread before any worker starts; calls for
// different requests may run at the same time. It must not block for long:
// the naming of the pictures after it waits.
using RequestSettledHook = std::function<void(std::size_t request, const Result<std::string>& outcome)>;

// Answers the requests whose picture is in the cache already on the calling
// thread, then hands the rest to `workers`, each request tried max(retry, 1)
// times through the image cache. Returns, with one outcome per request,
// only when every request has been dealt with; a document whose pictures
// are all cached wakes no worker (and starts none). The pictures it put in
// the cache reach the disk before their names (PicturesToName); the cache
// folder is not flushed, as a name lost to a power cut means only another
// download. Never fails as a whole.
// With `onProgress` empty no progress is tracked at all; `onDone` and
// `onSettled` may be empty too. `meanwhile`, when set, is the calling
// thread's own work while it waits for the workers (see
// DownloadWorkers::forEach): it runs whenever workers.wake() was called
// since it last ran.
// REQUIRES: the requests have distinct canonical addresses, as
// prepareImageRequests makes them.
DownloadOutcome downloadImages(const std::vector<imageRequest>& requests, const std::string& cacheDir,
                               std::int64_t retry, const FetchContext& fetch, DownloadWorkers& workers,
                               const DownloadProgressHook& onProgress = {}, const RequestDoneHook& onDone = {},
                               const RequestSettledHook& onSettled = {},
                               const std::function<void()>& meanwhile = {});

}  // namespace imgfill
