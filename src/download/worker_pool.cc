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

void DownloadWorkers::startLocked() {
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
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    posted_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
    if (ending_) return;
    Batch& batch = *waiting_.front();
    const std::size_t index = batch.next++;
    ++batch.running;
    // The batch's last index is out: the next one takes the front.
    if (batch.next == batch.count) waiting_.pop_front();
    lock.unlock();
    (*batch.job)(index);
    lock.lock();
    // The caller waits until every index is handed out and through, so the
    // batch outlives this worker's touch of it.
    if (--batch.running == 0 && batch.next == batch.count) finished_.notify_all();
  }
}

void DownloadWorkers::wake() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++wakes_;
  }
  finished_.notify_all();
}

void DownloadWorkers::forEach(std::size_t count, const Job& job, Turn turn, const std::function<void()>* meanwhile) {
  if (count == 0) return;
  std::unique_lock<std::mutex> lock(mu_);
  if (!started_) startLocked();
  if (workers_.empty()) {
    lock.unlock();
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  Batch batch{&job, count};
  if (turn == Turn::Next) {
    waiting_.push_front(&batch);
  } else {
    waiting_.push_back(&batch);
  }
  if (count == 1) {
    posted_.notify_one();
  } else {
    posted_.notify_all();
  }
  std::uint64_t seen = wakes_;
  for (;;) {
    finished_.wait(lock, [&] {
      return (batch.next == batch.count && batch.running == 0) || (meanwhile != nullptr && wakes_ != seen);
    });
    if (batch.next == batch.count && batch.running == 0) return;
    seen = wakes_;
    lock.unlock();
    (*meanwhile)();
    lock.lock();
  }
}

}  // namespace imgfill
