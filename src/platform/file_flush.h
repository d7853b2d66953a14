// Making what was written durable: once a call returns 0, the data is on
// the disk and survives a power cut. A file is flushed before it takes its
// name and its folder after, so that a name never points at data the disk
// does not hold yet.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace imgfill {

// Flushes the content, size and attributes of the file open as descriptor
// `fd`. Returns 0 or the system's error number.
int flushFile(int fd);

// Asks the system to start writing the content of the file open as `fd` to
// the disk, and returns without waiting for it: a flushFile later, once
// other work was done meanwhile, then waits for little or nothing. Makes
// nothing durable by itself. Does nothing where the system has no such
// request.
void startFlushingFile(int fd);

// startFlushingFile for one file written in steps, on a thread of its own
// from the second request on, so that whoever writes the file goes on
// writing: each request takes the system 1 to 4 ms for 8 MiB (it places the
// blocks and queues the writes). The first request is made on the caller's
// thread: a file asked once is small, and a thread would cost more than its
// request (a run over 200 small documents took a fifth longer). Does
// nothing, and starts no thread, where the system has no such request.
class FlushStarter {
 public:
  FlushStarter() = default;
  ~FlushStarter() { stop(); }
  FlushStarter(const FlushStarter&) = delete;
  FlushStarter& operator=(const FlushStarter&) = delete;

  // Asks for everything written to `fd` so far to be sent to the disk.
  // Returns at once; requests made while one is underway are served by one
  // more. `fd` stays open until stop() returns.
  void request(int fd);

  // Waits for a request underway and drops one not begun (the flush that
  // follows covers it); `fd` may be closed after it.
  void stop();

 private:
  void serve();

  std::mutex mu_;
  std::condition_variable wake_;
  int fd_ = -1;
  bool askedBefore_ = false;
  bool requested_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// Flushes the entries of `folder` (the names made, renamed or removed in
// it). Returns 0 or the system's error number; a file system that cannot
// flush a folder counts as success, as there is nothing more to ask of it.
int flushFolder(const std::filesystem::path& folder);

}  // namespace imgfill
