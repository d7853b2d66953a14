// A few threads kept for a whole run, taking the jobs handed to them in
// turn. A folder's documents are prepared on them, two at a time at most
// (the one the run waits for and the next): a thread of its own for each
// document cost a warm run over 200 documents 7 to 16 % more CPU time
// (twice the page faults, for each new thread's stack) than the run that
// prepared every document on its main thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace imgfill {

class JobThreads {
 public:
  // `count` threads (at least one), started with the first job.
  explicit JobThreads(std::size_t count) : count_(count == 0 ? 1 : count) {}
  // Runs the jobs still waiting, then ends the threads.
  ~JobThreads();
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;

  // Hands `job` to the first free thread. False when not a single thread
  // could be started: the caller then runs it itself.
  bool post(std::function<void()> job);

 private:
  void loop();

  const std::size_t count_;
  std::mutex mu_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::vector<std::thread> threads_;  // started by the first post
};

// A job's end, for whoever waits for it. Thread-safe.
class JobDone {
 public:
  void signal() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    ended_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    ended_.wait(lock, [this] { return done_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  bool done_ = false;
};

}  // namespace imgfill
