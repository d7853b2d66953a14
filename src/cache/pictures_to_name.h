// Downloaded pictures whose files wait a while for their names.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "platform/pending_file.h"

namespace imgfill {

// A cached picture is flushed to the disk before it takes its name, so that
// after a power cut a name always holds a whole picture (the cache takes any
// file under a picture's name for that picture). A flush waits for the
// disk, a few milliseconds each on a busy one, and a worker that flushed
// its download itself waited that long before its next request. So a
// finished download is handed here instead: a thread of its own starts the
// write-back of the files that came, then flushes and names them in the
// order they came while the downloads go on; nameAll names what is left.
//
// At most kWaiting files wait besides those the thread has taken: one more
// is named by whoever hands it in, oldest first.
//
// The same thread keeps a few empty files made ahead for the downloads to
// come (makeAhead, takeMade): making a file waits while the file system
// writes its journal for the flushes, a few tenths of a millisecond that a
// worker spent between a picture's first bytes and the rest. Thread-safe.
class PicturesToName {
 public:
  static constexpr std::size_t kWaiting = 64;

  // Told of each file once it took its name (`failure` null) or could not
  // (why), on the thread that named it, which waits meanwhile; files of
  // different names may be told of at the same time.
  using NamedHook = std::function<void(const std::string& finalPath, const Error* failure)>;

  explicit PicturesToName(NamedHook onNamed = {}) : onNamed_(std::move(onNamed)) {}
  ~PicturesToName();  // discards the files still waiting: no name, no file
  PicturesToName(const PicturesToName&) = delete;
  PicturesToName& operator=(const PicturesToName&) = delete;

  // Takes `file`, complete, to be named `finalPath` (in its folder). A file
  // of another run or thread that takes the name first is as good: this one
  // is then dropped.
  void add(std::unique_ptr<PendingFile> file, std::string finalPath);

  // Names every file still waiting and returns once all are named, calling
  // `forEach(n, name)` so that name(0) to name(n - 1) may run on several
  // threads (as DownloadWorkers::forEach does). Files added after it count
  // as waiting again.
  using ForEach = std::function<void(std::size_t, const std::function<void(std::size_t)>&)>;
  void nameAll(const ForEach& forEach);

  // From now on, keeps `count` empty files of `folder` made with `options`,
  // nameless ones only: where the system makes none, none are kept.
  void makeAhead(const std::filesystem::path& folder, std::size_t count, const PendingFileOptions& options);

  // A file made ahead, created and empty, or null when none is ready.
  std::unique_ptr<PendingFile> takeMade();

  // Why `finalPath` could not be named ("put <path> in place: <reason>"),
  // or null when it was. Call after nameAll, from the thread that called it.
  const Error* failure(const std::string& finalPath) const;

  // The size of the file handed in for `finalPath`, 0 for none.
  std::uint64_t sizeOf(const std::string& finalPath) const;

 private:
  struct Waiting {
    std::unique_ptr<PendingFile> file;
    std::string finalPath;
  };
  void name(Waiting& waiting);
  void namerLoop();
  void startNamer();  // REQUIRES: mu_ held
  bool wantsMade() const { return made_.size() < madeWanted_; }  // REQUIRES: mu_ held
  // Stops the namer thread once it is through the file it is naming.
  void stopNamer();

  const NamedHook onNamed_;
  mutable std::mutex mu_;
  std::condition_variable added_;  // a file came, or the namer is to stop
  std::deque<Waiting> waiting_;
  bool stopping_ = false;
  std::thread namer_;  // started with the first file
  std::deque<std::unique_ptr<PendingFile>> made_;
  std::size_t madeWanted_ = 0;
  std::filesystem::path madeIn_;
  PendingFileOptions madeWith_;
  std::map<std::string, Error> failed_;
  std::map<std::string, std::uint64_t> sizes_;
};

}  // namespace imgfill
