#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/pending_file.h"
#include "platform/pending_file_system.h"

namespace imgfill {

long currentProcessId() { return static_cast<long>(::getpid()); }

bool processHasEnded(long pid) {
  if (pid == currentProcessId() || pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

namespace {

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

bool PendingFile::systemMakesNameless() {
#ifdef O_TMPFILE
  return true;
#else
  return false;
#endif
}

int PendingFile::create(const std::filesystem::path& folder, const std::string& stem) {
  discard();
  folder_ = folderOrCurrent(folder);
  stem_ = stem;
#ifdef O_TMPFILE
  // Linking a nameless file into place goes through /proc; without it (or
  // on a file system that has no O_TMPFILE) the file gets a name at once.
  if (options_.nameless) {
    int nameless;
    do {
      nameless = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (nameless < 0 && errno == EINTR);
    if (nameless >= 0) {
      if (::access(descriptorPath(nameless).c_str(), F_OK) == 0) {
        fd_ = nameless;
        nameless_ = true;
        tell(PendingStep::Created);
        return 0;
      }
      ::close(nameless);
    }
  }
#endif
  const int code = withFreshName(
      folder_, stem,
      [this](const std::filesystem::path& name) {
        do {
          fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd_ < 0 && errno == EINTR);
        return fd_ >= 0 ? 0 : errno;
      },
      &named_, &ticket_);
  if (code == 0) tell(PendingStep::Created);
  return code;
}

int PendingFile::writeAt(std::uint64_t offset, std::span<const std::string_view> pieces) {
  std::vector<iovec> left;
  left.reserve(pieces.size());
  for (const std::string_view piece : pieces) {
    if (!piece.empty()) left.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  std::size_t first = 0;
  while (first < left.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    ssize_t n = ::pwritev(fd_, left.data() + first, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    offset += static_cast<std::uint64_t>(n);
    // Past the pieces written whole, into the one written in part.
    auto written = static_cast<std::size_t>(n);
    while (written > 0 && first < left.size() && written >= left[first].iov_len) written -= left[first++].iov_len;
    if (written > 0) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + written;
      left[first].iov_len -= written;
    }
  }
  return 0;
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
  if (int code = flushBeforeName(); code != 0) {
    discard();
    return code;
  }
  if (!nameless_) {
    int code = closeFile();
    if (code == 0 && ::rename(named_.c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
      discard();
      return code;
    }
    named_.clear();
    discard();
    return flushAfterName(target);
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
  if (code != 0) {
    discard();
    return code;
  }
  const int closed = closeFile();
  discard();
  const int flushed = flushAfterName(target);
  return closed != 0 ? closed : flushed;
}

int PendingFile::publishNew(const std::filesystem::path& target) {
  int code = flushBeforeName();
  if (code != 0) {
    discard();
    return code;
  }
  if (nameless_) {
    if (::linkat(AT_FDCWD, descriptorPath(fd_).c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      code = errno;
      discard();
      return code;
    }
    const int closed = closeFile();
    discard();
    const int flushed = flushAfterName(target);
    return closed != 0 ? closed : flushed;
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
  if (code != 0) {
    discard();
    return code;
  }
  // The temporary name goes before the folder is flushed: it is one more
  // change of the folder's entries.
  std::error_code ignored;
  if (!named_.empty()) std::filesystem::remove(named_, ignored);
  named_.clear();
  discard();
  return flushAfterName(target);
}

}  // namespace imgfill
