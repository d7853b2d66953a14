#include "download/worker_pool.h"

#include <optional>
#include <system_error>

namespace imgfill {

DownloadWorkers::DownloadWorkers(std::int64_t threads) : threads_(threads >= 1 ? threads : 1) {}

DownloadWorkers::~DownloadWorkers() {
  jobs_.close();
  for (std::thread& worker : workers_) worker.join();
}

void DownloadWorkers::start() {
  workers_.reserve(static_cast<std::size_t>(threads_));
  for (std::int64_t i = 0; i < threads_; ++i) {
    try {
      workers_.emplace_back([this] {
        while (std::optional<std::function<void()>> job = jobs_.take()) (*job)();
      });
    } catch (const std::system_error&) {
      // The system refused another thread: the ones already running do the
      // work, more slowly.
      break;
    }
  }
}

bool DownloadWorkers::run(std::function<void()> job) {
  std::call_once(started_, [this] { start(); });
  if (workers_.empty()) return false;
  jobs_.put(std::move(job));
  return true;
}

}  // namespace imgfill
