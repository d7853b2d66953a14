/*
 * Runs posted jobs, taken in order of arrival, on threads that the first post starts; one mutex
 * guards the queue and the ending flag, and destruction drains the queue before joining.
 */
#include "run/job_threads.h"

#include <system_error>
#include <utility>

namespace imgfill {

JobThreads::~JobThreads() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock, so a thread about to sleep cannot miss the wake-up.
    ending_ = true;
  }
  posted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool JobThreads::post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mu_);
  if (threads_.empty()) {
    threads_.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) {
      try {
        threads_.emplace_back([this] { loop(); });
      } catch (const std::system_error&) {
        break;  // fewer threads: the jobs wait for each other
      }
    }
    if (threads_.empty()) return false;
  }
  jobs_.push_back(std::move(job));
  posted_.notify_one();
  return true;
}

void JobThreads::loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    posted_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // ending, and nothing left to run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Released while the job runs, so other threads can take jobs meanwhile.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace imgfill
