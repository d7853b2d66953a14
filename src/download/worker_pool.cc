#include "download/worker_pool.h"

#include <system_error>

namespace imgfill {

DownloadWorkers::DownloadWorkers(std::int64_t threads) : threads_(threads >= 1 ? threads : 1) {}

DownloadWorkers::~DownloadWorkers() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ending_ = true;
  }
  posted_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void DownloadWorkers::start() {
  started_ = true;
  workers_.reserve(static_cast<std::size_t>(threads_));
  for (std::int64_t i = 0; i < threads_; ++i) {
    try {
      workers_.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
      // The system refused another thread: the ones already running do the
      // work, more slowly.
      break;
    }
  }
}

void DownloadWorkers::workerLoop() {
  std::uint64_t done = 0;  // the last batch this worker went through
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    posted_.wait(lock, [&] { return ending_ || batch_ != done; });
    if (ending_) return;
    done = batch_;
    const Job& job = *job_;
    const std::size_t count = count_;
    lock.unlock();
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      job(i);
    }
    lock.lock();
    // Every worker checks in, so that none still touches this batch once
    // forEach has returned.
    if (--busy_ == 0) finished_.notify_all();
  }
}

void DownloadWorkers::forEach(std::size_t count, const Job& job) {
  if (count == 0) return;
  if (!started_) start();
  if (workers_.empty()) {
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::unique_lock<std::mutex> lock(mu_);
  job_ = &job;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  busy_ = workers_.size();
  ++batch_;
  posted_.notify_all();
  finished_.wait(lock, [this] { return busy_ == 0; });
  job_ = nullptr;
}

}  // namespace imgfill
