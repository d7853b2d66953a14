#include "download/scheduler.h"

#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "cache/cache.h"
#include "download/attempt.h"
#include "download/handoff_queue.h"
#include "platform/utf8_path.h"

namespace imgfill {
namespace {

// The first request of each canonical address, in input order.
std::vector<imageRequest> uniqueRequests(const std::vector<imageRequest>& requests) {
  std::set<std::string_view> seen;
  std::vector<imageRequest> unique;
  for (const imageRequest& req : requests) {
    if (seen.insert(req.NormalizedURL).second) unique.push_back(req);
  }
  return unique;
}

// Running totals for the progress hook, kept apart from the result maps so
// that a slow hook never holds up the insertion of results.
class progressTracker {
 public:
  progressTracker(const DownloadProgressHook& hook, std::size_t total) : hook_(hook) {
    progress_.total = total;
  }

  void finished(const Result<std::string>& outcome) {
    if (!hook_) return;
    std::uint64_t size = 0;
    if (outcome) {
      std::error_code ec;
      const std::uintmax_t s = std::filesystem::file_size(pathFromUtf8(*outcome), ec);
      if (!ec) size = s;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (outcome) {
      ++progress_.succeeded;
      progress_.bytes += size;
    } else {
      ++progress_.failed;
    }
    hook_(progress_);
  }

 private:
  const DownloadProgressHook& hook_;
  std::mutex mu_;
  DownloadProgress progress_;
};

// Counts the jobs of one call still running on the run's workers.
class pendingJobs {
 public:
  explicit pendingJobs(std::size_t count) : count_(count) {}

  void done() {
    // Notified under the lock: the waiter cannot return, and destroy this,
    // before the notification is over.
    std::lock_guard<std::mutex> lock(mu_);
    if (--count_ == 0) allDone_.notify_all();
  }

  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    allDone_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable allDone_;
  std::size_t count_;
};

// State shared by the workers of one call.
struct downloadRun {
  const std::string& cacheDir;
  std::int64_t retry;
  handoffQueue<imageRequest> jobs;
  std::mutex mu;  // guards outcome, held for one insertion only
  DownloadOutcome outcome;
  progressTracker progress;

  void finish(const imageRequest& req, Result<std::string> result) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (result) {
        outcome.results.emplace(req.NormalizedURL, *result);
      } else {
        outcome.failures.emplace(req.NormalizedURL, result.error());
      }
    }
    progress.finished(result);
  }

  void workerLoop() {
    while (std::optional<imageRequest> req = jobs.take()) {
      finish(*req, attemptDownload(*req, cacheDir, retry));
    }
  }
};

}  // namespace

DownloadOutcome downloadImages(const std::vector<imageRequest>& requests,
                               const std::string& cacheDir, std::int64_t threads,
                               std::int64_t retry, const DownloadProgressHook& onProgress,
                               DownloadWorkers* pool) {
  const std::vector<imageRequest> unique = uniqueRequests(requests);
  if (unique.empty()) return {};

  downloadRun run{cacheDir, retry, {}, {}, {}, progressTracker(onProgress, unique.size())};

  // Pictures already in the cache are answered here: a document whose
  // pictures are all cached starts no thread at all. What is left goes to
  // the workers, each address still tried through the cache first.
  std::vector<imageRequest> toFetch;
  for (const imageRequest& req : unique) {
    if (std::string cached = cachedImage(req, cacheDir); !cached.empty()) {
      run.finish(req, std::move(cached));
    } else {
      toFetch.push_back(req);
    }
  }
  if (toFetch.empty()) return std::move(run.outcome);

  if (pool != nullptr) {
    pendingJobs pending(toFetch.size());
    for (const imageRequest& req : toFetch) {
      auto job = [&run, &pending, req] {
        run.finish(req, attemptDownload(req, run.cacheDir, run.retry));
        pending.done();
      };
      if (!pool->run(job)) job();
    }
    pending.wait();
    return std::move(run.outcome);
  }

  const std::int64_t workerCount = threads >= 1 ? threads : 1;
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(workerCount));
  for (std::int64_t i = 0; i < workerCount; ++i) {
    try {
      workers.emplace_back([&run] { run.workerLoop(); });
    } catch (const std::system_error&) {
      // The system refused another thread: the ones already running do the
      // work, more slowly.
      break;
    }
  }

  if (workers.empty()) {
    // Not a single thread could be started: do the work on this one rather
    // than lose the document's pictures.
    for (const imageRequest& req : toFetch) {
      run.finish(req, attemptDownload(req, cacheDir, retry));
    }
    return std::move(run.outcome);
  }

  for (const imageRequest& req : toFetch) run.jobs.put(req);
  run.jobs.close();
  for (std::thread& worker : workers) worker.join();
  return std::move(run.outcome);
}

}  // namespace imgfill
