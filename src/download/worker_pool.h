// Worker threads that serve every document of a run: started when the first
// document has something to download, idle between documents, ended when
// the pool goes. Starting a set of threads for each document showed in the
// cost of runs over many small documents.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace imgfill {

class DownloadWorkers {
 public:
  using Job = std::function<void(std::size_t index)>;

  // max(threads, 1) workers, started on first use.
  explicit DownloadWorkers(std::int64_t threads);
  // Ends every worker.
  ~DownloadWorkers();
  DownloadWorkers(const DownloadWorkers&) = delete;
  DownloadWorkers& operator=(const DownloadWorkers&) = delete;

  // Calls job(0) to job(count - 1), each index exactly once, on the
  // workers, at most as many at a time as there are workers, and returns
  // when every call has returned. The work list is known up front, so each
  // worker takes the next index from one shared counter. The first call
  // with count above 0 starts the workers; with count 0 nothing happens.
  // When not a single thread can be started the calls run on the calling
  // thread, one after another.
  // REQUIRES: one calling thread at a time; `job` does not call forEach.
  void forEach(std::size_t count, const Job& job);

 private:
  void start();
  void workerLoop();

  const std::int64_t threads_;
  bool started_ = false;  // touched by the calling thread only
  std::vector<std::thread> workers_;

  std::mutex mu_;
  std::condition_variable posted_;    // a new batch is up, or the pool ends
  std::condition_variable finished_;  // every worker is through the batch
  std::uint64_t batch_ = 0;           // number of the latest batch
  const Job* job_ = nullptr;          // the batch's job and size
  std::size_t count_ = 0;
  std::size_t busy_ = 0;              // workers not yet through the batch
  bool ending_ = false;
  std::atomic<std::size_t> next_{0};  // the next index to take
};

}  // namespace imgfill
