// Worker threads that serve every document of a run: started when the first
// document has something to download, idle between documents, ended when
// the pool goes. Starting a set of threads for each document showed in the
// cost of runs over many small documents.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "download/handoff_queue.h"

namespace imgfill {

class DownloadWorkers {
 public:
  // max(threads, 1) workers, started on first use.
  explicit DownloadWorkers(std::int64_t threads);
  // Waits for the jobs being run, then ends every worker.
  ~DownloadWorkers();
  DownloadWorkers(const DownloadWorkers&) = delete;
  DownloadWorkers& operator=(const DownloadWorkers&) = delete;

  // Hands `job` to a worker, waiting until one takes it (no buffer: the
  // caller never runs ahead of the workers), and returns true. Returns
  // false, without running the job, when not a single thread could be
  // started; the caller then does the work itself.
  // Thread-safe, but the pool is meant for one feeding thread at a time.
  bool run(std::function<void()> job);

 private:
  void start();

  std::int64_t threads_;
  std::once_flag started_;
  handoffQueue<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
};

}  // namespace imgfill
