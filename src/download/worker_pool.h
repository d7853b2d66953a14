// Worker threads that serve every document of a run: started when the first
// document has something to download, idle between documents, ended when
// the pool goes. Starting a set of threads for each document showed in the
// cost of runs over many small documents.
//
// Several threads may hand work in at once: the documents of a folder
// overlap (the next one downloads while the one before is still at it or
// being saved). Their calls share the workers in the order they came, so
// that never more downloads run than there are workers, and the earlier
// document's requests go first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace imgfill {

class DownloadWorkers {
 public:
  using Job = std::function<void(std::size_t index)>;

  // Where a call's work joins the work already handed in.
  enum class Turn {
    Queued,  // after every call made before it
    Next,    // ahead of them: short work that ends a call already served
  };

  // max(threads, 1) workers, started on first use.
  explicit DownloadWorkers(std::int64_t threads);
  // Ends every worker.
  ~DownloadWorkers();
  DownloadWorkers(const DownloadWorkers&) = delete;
  DownloadWorkers& operator=(const DownloadWorkers&) = delete;

  // How many workers there are (or will be, once started).
  std::size_t size() const { return static_cast<std::size_t>(threads_ < 1 ? 1 : threads_); }

  // Calls job(0) to job(count - 1), each index exactly once, on the
  // workers, at most as many at a time as there are workers (counting the
  // other calls' jobs), and returns when every call has returned. Indices
  // are taken in order. The first call with count above 0 starts the
  // workers; with count 0 nothing happens. When not a single thread can be
  // started the calls run on the calling thread, one after another.
  // Thread-safe. REQUIRES: `job` does not call forEach.
  // With `meanwhile`, the calling thread has work of its own while it
  // waits: it calls `meanwhile` (without the pool's lock) whenever wake()
  // was called since it last did, the jobs' wake() calls among them.
  void forEach(std::size_t count, const Job& job, Turn turn = Turn::Queued,
               const std::function<void()>* meanwhile = nullptr);

  // Has every caller that waits in forEach with work of its own do it.
  // Thread-safe.
  void wake();

 private:
  // The work of one call.
  struct Batch {
    const Job* job;
    std::size_t count;
    std::size_t next = 0;     // the next index to hand out
    std::size_t running = 0;  // indices handed out and not yet through
  };

  void startLocked();
  void workerLoop();

  const std::int64_t threads_;

  std::mutex mu_;
  std::condition_variable posted_;    // work came in, or the pool ends
  std::condition_variable finished_;  // a batch is through, or wake() was called
  std::uint64_t wakes_ = 0;           // calls of wake() so far
  bool started_ = false;
  std::vector<std::thread> workers_;
  // Batches with indices still to hand out, in the order they are served.
  std::deque<Batch*> waiting_;
  bool ending_ = false;
};

}  // namespace imgfill
