#include "cache/pictures_to_name.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace imgfill {

PicturesToName::~PicturesToName() { stopNamer(); }

void PicturesToName::add(std::unique_ptr<PendingFile> file, std::string finalPath) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file->readablePath(), ec);
  Waiting oldest;
  {
    std::lock_guard<std::mutex> lock(mu_);
    sizes_[finalPath] = ec ? 0 : size;
    waiting_.push_back({std::move(file), std::move(finalPath)});
    startNamer();
    added_.notify_one();
    if (waiting_.size() <= kWaiting) return;
    oldest = std::move(waiting_.front());
    waiting_.pop_front();
  }
  name(oldest);
}

void PicturesToName::startNamer() {
  if (namer_.joinable()) return;
  stopping_ = false;
  // Without a thread the files wait for nameAll (or for kWaiting), and
  // none are made ahead.
  try {
    namer_ = std::thread([this] { namerLoop(); });
  } catch (const std::system_error&) {
  }
}

void PicturesToName::makeAhead(const std::filesystem::path& folder, std::size_t count,
                               const PendingFileOptions& options) {
  std::lock_guard<std::mutex> lock(mu_);
  madeIn_ = folder;
  madeWith_ = options;
  madeWanted_ = count;
  startNamer();
  added_.notify_one();
}

std::unique_ptr<PendingFile> PicturesToName::takeMade() {
  std::lock_guard<std::mutex> lock(mu_);
  if (made_.empty()) return nullptr;
  std::unique_ptr<PendingFile> file = std::move(made_.front());
  made_.pop_front();
  added_.notify_one();
  return file;
}

void PicturesToName::name(Waiting& waiting) {
  const int code = waiting.file->publishNew(pathFromUtf8(waiting.finalPath));
  if (code == 0 || code == EEXIST) {
    if (onNamed_) onNamed_(waiting.finalPath, nullptr);
    return;
  }
  Error failure("put " + waiting.finalPath + " in place: " + systemErrorText(code));
  {
    std::lock_guard<std::mutex> lock(mu_);
    failed_.insert_or_assign(waiting.finalPath, failure);
  }
  if (onNamed_) onNamed_(waiting.finalPath, &failure);
}

void PicturesToName::namerLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    added_.wait(lock, [this] { return stopping_ || !waiting_.empty() || wantsMade(); });
    if (stopping_) return;
    // Files to come first: a worker may be waiting for one.
    if (wantsMade()) {
      const std::filesystem::path folder = madeIn_;
      const PendingFileOptions options = madeWith_;
      lock.unlock();
      auto file = std::make_unique<PendingFile>(options);
      const bool made = file->create(folder, "download") == 0 && file->isNameless();
      lock.lock();
      if (!made) {
        madeWanted_ = 0;  // this system or folder makes no nameless files
      } else if (!stopping_ && wantsMade()) {
        made_.push_back(std::move(file));
      }  // else no longer wanted: it goes, and leaves nothing behind
      continue;
    }
    // The files that wait are the namer's now. Their write-back starts
    // here, not on the worker that handed one in (it costs the worker a
    // tenth of a millisecond before its next request), and the disk takes
    // the later ones while the first are flushed.
    std::deque<Waiting> batch;
    batch.swap(waiting_);
    lock.unlock();
    for (Waiting& waiting : batch) waiting.file->startFlush();
    lock.lock();
    while (!batch.empty() && !stopping_) {
      Waiting next = std::move(batch.front());
      batch.pop_front();
      lock.unlock();
      name(next);
      lock.lock();
    }
    // Stopped: the rest wait for nameAll, ahead of those that came after.
    while (!batch.empty()) {
      waiting_.push_front(std::move(batch.back()));
      batch.pop_back();
    }
  }
}

void PicturesToName::stopNamer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    madeWanted_ = 0;
    made_.clear();
  }
  added_.notify_all();
  if (namer_.joinable()) namer_.join();
}

void PicturesToName::nameAll(const ForEach& forEach) {
  stopNamer();
  std::vector<Waiting> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (Waiting& waiting : waiting_) all.push_back(std::move(waiting));
    waiting_.clear();
  }
  forEach(all.size(), [&all, this](std::size_t i) { name(all[i]); });
}

const Error* PicturesToName::failure(const std::string& finalPath) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto found = failed_.find(finalPath);
  return found == failed_.end() ? nullptr : &found->second;
}

std::uint64_t PicturesToName::sizeOf(const std::string& finalPath) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto found = sizes_.find(finalPath);
  return found == sizes_.end() ? 0 : found->second;
}

}  // namespace imgfill
