#include "platform/pending_file.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>
#include <system_error>

#include "platform/file_flush.h"
#include "platform/interrupt_cleanup.h"
#include "platform/pending_file_system.h"
#include "platform/utf8_path.h"

namespace imgfill {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

std::uint64_t randomNumber() {
  // Seeded once per thread: opening the system's random source for every
  // file showed in the cost of many small saves.
  thread_local std::mt19937_64 random = [] {
    std::random_device device;
    return std::mt19937_64((std::uint64_t{device()} << 32) | device());
  }();
  return random();
}

}  // namespace

std::filesystem::path folderOrCurrent(const std::filesystem::path& folder) {
  return folder.empty() ? std::filesystem::path(".") : folder;
}

namespace {

// "<stem>.tmp-<pid>-<hex>": the stem and the process id, or false.
bool parseTemporaryName(std::string_view name, std::string_view* stem, long* pid) {
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos) return false;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10) return false;
  long value = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  std::string_view hex = rest.substr(dash + 1);
  if (hex.size() != 16) return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  *stem = name.substr(0, mark);
  *pid = value;
  return true;
}

}  // namespace

std::string temporaryNameFor(std::string_view stem) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string name(stem);
  name += kTemporaryMark;
  name += std::to_string(currentProcessId());
  name += '-';
  std::uint64_t r = randomNumber();
  for (int shift = 60; shift >= 0; shift -= 4) name += digits[(r >> shift) & 0xF];
  return name;
}

namespace {

// The names in each folder that was looked through, listed once per process.
// A run saves every document of a folder into one output folder; listing it
// for every document cost a run over 200 documents 80,000 directory entries.
// Leftovers are files of ended processes, so what a folder held when the run
// began is all there is to clear.
class FolderListings {
 public:
  // The names in `folder` (taken from the list as they are removed), under
  // the lock held by the caller through `use`.
  template <typename Use>
  void use(const std::filesystem::path& folder, Use use) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = listings_.try_emplace(folder.native());
    if (added) {
      std::error_code ec;
      std::filesystem::directory_iterator entries(folder, ec);
      for (const std::filesystem::directory_iterator end; !ec && entries != end; entries.increment(ec)) {
        it->second.push_back(utf8FromPath(entries->path().filename()));
      }
    }
    use(it->second);
  }

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path::string_type, std::vector<std::string>> listings_;
};

FolderListings& folderListings() {
  static FolderListings listings;
  return listings;
}

}  // namespace

void removeStaleTemporaries(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view stem)>& ours,
                            const std::function<bool(std::string_view name)>& legacy) {
  const std::filesystem::path where = folderOrCurrent(folder);
  folderListings().use(where, [&](std::vector<std::string>& names) {
    std::erase_if(names, [&](const std::string& name) {
      std::string_view stem;
      long pid = 0;
      const bool stale =
          legacy(name) || (parseTemporaryName(name, &stem, &pid) && ours(stem) && processHasEnded(pid));
      if (!stale) return false;
      const std::filesystem::path path = where / pathFromUtf8(name);
      std::error_code statusError;
      if (std::filesystem::is_regular_file(path, statusError)) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
      }
      return true;
    });
  });
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  const bool held = fd_ >= 0 || !named_.empty();
  flushStarter_.stop();
  closeFile();
  if (!named_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(named_, ignored);
    named_.clear();
  }
  releaseTemporaryName(ticket_);
  ticket_ = -1;
  nameless_ = false;
  if (held) tell(PendingStep::Discarded);
}

void PendingFile::startFlush() { startFlushingFile(fd_); }

void PendingFile::startFlushAside() { flushStarter_.request(fd_); }

int PendingFile::flushBeforeName() {
  flushStarter_.stop();
  const int code = flushFile(fd_);
  if (code == 0) tell(PendingStep::FileFlushed);
  return code;
}

int PendingFile::flushAfterName(const std::filesystem::path& target) const {
  tell(PendingStep::Named);
  if (!options_.flushFolder) return 0;
  const int code = flushFolder(folderOrCurrent(target.parent_path()));
  if (code == 0) tell(PendingStep::FolderFlushed);
  return code;
}

}  // namespace imgfill
