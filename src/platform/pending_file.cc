#include "platform/pending_file.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "platform/interrupt_cleanup.h"
#include "platform/utf8_path.h"

namespace imgfill {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

// How often a name is drawn again when it happens to be taken.
constexpr int kNameAttempts = 16;

std::uint64_t randomNumber() {
  // Seeded once per thread: opening the system's random source for every
  // file showed in the cost of many small saves.
  thread_local std::mt19937_64 random = [] {
    std::random_device device;
    return std::mt19937_64((std::uint64_t{device()} << 32) | device());
  }();
  return random();
}

long currentProcessId() {
#ifdef _WIN32
  return static_cast<long>(::_getpid());
#else
  return static_cast<long>(::getpid());
#endif
}

// True only when the process is known to be gone; any doubt keeps its files.
bool processHasEnded(long pid) {
  if (pid == currentProcessId()) return false;
#ifdef _WIN32
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process != nullptr) {
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return !running;
  }
  return ::GetLastError() == ERROR_INVALID_PARAMETER;
#else
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

std::filesystem::path folderOrCurrent(const std::filesystem::path& folder) {
  return folder.empty() ? std::filesystem::path(".") : folder;
}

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

// Draws temporary names for `stem` in `folder` until `make` (given the name)
// does not fail with EEXIST, holding each name for the interrupt cleanup
// while it is tried. On success stores the name and the ticket that holds
// it, and returns 0; otherwise the error number of the last attempt, EEXIST
// when every name drawn was taken.
template <typename Make>
int withFreshName(const std::filesystem::path& folder, std::string_view stem, Make make,
                  std::filesystem::path* name, int* ticket) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::filesystem::path candidate = folder / pathFromUtf8(temporaryNameFor(stem));
    const int held = holdTemporaryName(candidate);
    const int code = make(candidate);
    if (code == 0) {
      *name = candidate;
      *ticket = held;
      return 0;
    }
    releaseTemporaryName(held);
    if (code != EEXIST) return code;
  }
  return EEXIST;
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
  closeFile();
  if (!named_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(named_, ignored);
    named_.clear();
  }
  releaseTemporaryName(ticket_);
  ticket_ = -1;
  nameless_ = false;
}

#ifdef _WIN32

// Windows has no nameless files, no pwrite and no owners to carry over.
int PendingFile::create(const std::filesystem::path& folder, const std::string& stem) {
  discard();
  folder_ = folderOrCurrent(folder);
  stem_ = stem;
  return withFreshName(
      folder_, stem,
      [this](const std::filesystem::path& name) {
        fd_ = ::_wopen(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        return fd_ >= 0 ? 0 : errno;
      },
      &named_, &ticket_);
}

int PendingFile::writeAt(std::uint64_t offset, const char* data, std::size_t size) {
  if (::_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) return errno;
  while (size > 0) {
    const unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    int n = ::_write(fd_, data, piece);
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int PendingFile::closeFile() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  fd_ = -1;
  return ::_close(fd) == 0 ? 0 : errno;
}

std::filesystem::path PendingFile::readablePath() const { return named_; }

int PendingFile::takeAttributesOf(const std::filesystem::path&) { return 0; }

int PendingFile::replace(const std::filesystem::path& target) {
  int code = closeFile();
  if (code == 0) {
    std::error_code ec;
    std::filesystem::rename(named_, target, ec);
    code = ec ? ec.value() : 0;
  }
  if (code != 0) {
    discard();
    return code;
  }
  named_.clear();
  discard();
  return 0;
}

int PendingFile::publishNew(const std::filesystem::path& target) {
  int code = closeFile();
  // _wrename never replaces an existing file.
  if (code == 0 && ::_wrename(named_.c_str(), target.c_str()) != 0) {
    std::error_code ec;
    code = std::filesystem::exists(target, ec) ? EEXIST : errno;
  }
  if (code == 0) named_.clear();
  discard();
  return code;
}

#else

namespace {

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

int PendingFile::create(const std::filesystem::path& folder, const std::string& stem) {
  discard();
  folder_ = folderOrCurrent(folder);
  stem_ = stem;
#ifdef O_TMPFILE
  // Linking a nameless file into place goes through /proc; without it (or
  // on a file system that has no O_TMPFILE) the file gets a name at once.
  int nameless;
  do {
    nameless = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (nameless < 0 && errno == EINTR);
  if (nameless >= 0) {
    if (::access(descriptorPath(nameless).c_str(), F_OK) == 0) {
      fd_ = nameless;
      nameless_ = true;
      return 0;
    }
    ::close(nameless);
  }
#endif
  return withFreshName(
      folder_, stem,
      [this](const std::filesystem::path& name) {
        do {
          fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd_ < 0 && errno == EINTR);
        return fd_ >= 0 ? 0 : errno;
      },
      &named_, &ticket_);
}

int PendingFile::writeAt(std::uint64_t offset, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

int PendingFile::closeFile() {
  if (fd_ < 0) return 0;
  int fd = fd_;
  fd_ = -1;
  // After a failed close the descriptor is gone all the same (Linux): never
  // retry it.
  return ::close(fd) == 0 ? 0 : errno;
}

std::filesystem::path PendingFile::readablePath() const {
  return nameless_ ? std::filesystem::path(descriptorPath(fd_)) : named_;
}

int PendingFile::takeAttributesOf(const std::filesystem::path& existing) {
  struct stat st;
  if (::stat(existing.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  // The owner first: changing it may clear set-id bits that fchmod then
  // restores. Only a privileged user may give a file away; anyone may keep
  // a group they belong to. Neither failure is an error.
  if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    if (::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Stays ours, with our group.
    }
  }
  if (::fchmod(fd_, st.st_mode & 07777) != 0) return errno;
  return 0;
}

int PendingFile::replace(const std::filesystem::path& target) {
  if (!nameless_) {
    int code = closeFile();
    if (code == 0 && ::rename(named_.c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
      discard();
      return code;
    }
    named_.clear();
    discard();
    return 0;
  }
  // A nameless file cannot replace anything by itself: it gets a temporary
  // name for the moment between link and rename.
  const std::string source = descriptorPath(fd_);
  std::filesystem::path name;
  int ticket = -1;
  int code = withFreshName(
      folder_, stem_,
      [&source](const std::filesystem::path& candidate) {
        return ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
      },
      &name, &ticket);
  if (code != 0) {
    discard();
    return code;
  }
  if (::rename(name.c_str(), target.c_str()) != 0) {
    code = errno;
    ::unlink(name.c_str());
  }
  releaseTemporaryName(ticket);
  const int closed = closeFile();
  discard();
  return code != 0 ? code : closed;
}

int PendingFile::publishNew(const std::filesystem::path& target) {
  int code = 0;
  if (nameless_) {
    if (::linkat(AT_FDCWD, descriptorPath(fd_).c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      code = errno;
    }
    const int closed = closeFile();
    if (code == 0) code = closed;
    discard();
    return code;
  }
  code = closeFile();
  if (code == 0 && ::link(named_.c_str(), target.c_str()) != 0) {
    code = errno;
    if (code != EEXIST) {
      // A file system without hard links: rename, after a look that is the
      // best such a system offers.
      struct stat st;
      if (::lstat(target.c_str(), &st) == 0) {
        code = EEXIST;
      } else if (::rename(named_.c_str(), target.c_str()) == 0) {
        named_.clear();
        code = 0;
      } else {
        code = errno;
      }
    }
  }
  discard();
  return code;
}

#endif

}  // namespace imgfill
