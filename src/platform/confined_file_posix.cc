// Each element of the name is looked at with fstatat before anything is
// opened, relative to the folder opened last: symbolic links are read and
// their targets walked here, ".." goes back to the folder before, so the
// walk can never climb above the pictures folder, and only folders and the
// final regular file are ever opened (O_NOFOLLOW, and a check that what
// was opened is what was looked at).
#include "platform/confined_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_error_text.h"

namespace imgfill {
namespace {

// As the kernel allows on a path.
constexpr int kMostLinks = 40;

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int openAt(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One element of the name still to walk, and whether it came from the
// target of a symbolic link (then a ".." that leaves the folder is the
// link's doing).
struct Element {
  std::string name;
  bool fromLink = false;
  bool operator==(const Element& other) const { return name == other.name; }
};

// The elements of `path` other than empty ones and ".".
std::deque<Element> elementsOf(std::string_view path, bool fromLink = false) {
  std::deque<Element> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    if (!element.empty() && element != ".") elements.push_back({std::string(element), fromLink});
    start = end + 1;
  }
  return elements;
}

bool startsWith(const std::deque<Element>& elements, const std::deque<Element>& prefix) {
  if (prefix.size() > elements.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i].name == ".." || !(elements[i] == prefix[i])) return false;
  }
  return true;
}

// What is left of the absolute path `path` below `folder`, written as the
// folder's absolute path or as its real path; nothing when it does not
// begin with either.
std::optional<std::deque<Element>> belowFolder(const std::filesystem::path& folder, std::string_view path,
                                              bool fromLink) {
  std::deque<Element> elements = elementsOf(path, fromLink);
  std::error_code ec;
  std::vector<std::string> spellings{std::filesystem::absolute(folder, ec).string()};
  if (std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free); real) {
    spellings.emplace_back(real.get());
  }
  for (const std::string& spelling : spellings) {
    const std::deque<Element> prefix = elementsOf(spelling);
    if (!startsWith(elements, prefix)) continue;
    elements.erase(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(prefix.size()));
    return elements;
  }
  return std::nullopt;
}

Result<std::string> readLinkAt(int folder, const std::string& name, std::size_t size) {
  std::string target(size + 1, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), target.data(), target.size());
  if (n < 0) return fail(systemErrorText(errno));
  // Grown since it was looked at: read it again, with room for what it is now.
  if (static_cast<std::size_t>(n) == target.size()) return readLinkAt(folder, name, 2 * target.size());
  target.resize(static_cast<std::size_t>(n));
  return target;
}

const char* notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "not a regular file";
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

ConfinedFile::~ConfinedFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status ConfinedFile::open(const std::filesystem::path& folder, std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return fail(systemErrorText(EINVAL));
  if (name.empty()) return fail(systemErrorText(ENOENT));
  std::deque<Element> pending;
  if (name.front() == '/') {
    auto below = belowFolder(folder, name, false);
    if (!below) return fail(std::string(kOutsideFolder));
    pending = std::move(*below);
  } else {
    pending = elementsOf(name);
  }

  std::vector<Descriptor> folders;
  folders.emplace_back(openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  if (folders.back().get() < 0) return fail("open the pictures folder: " + systemErrorText(errno));
  int links = 0;
  while (!pending.empty()) {
    const Element next = std::move(pending.front());
    pending.pop_front();
    const std::string& element = next.name;
    if (element == "..") {
      if (folders.size() == 1) return fail(std::string(next.fromLink ? kLinkOutsideFolder : kOutsideFolder));
      folders.pop_back();
      continue;
    }
    const int here = folders.back().get();
    struct stat seen {};
    if (::fstatat(here, element.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return fail(systemErrorText(errno));
    if (S_ISLNK(seen.st_mode)) {
      if (++links > kMostLinks) return fail(systemErrorText(ELOOP));
      IMGFILL_ASSIGN_OR_RETURN(const std::string target,
                               readLinkAt(here, element, static_cast<std::size_t>(seen.st_size)));
      if (target.empty()) return fail(systemErrorText(ENOENT));
      std::deque<Element> walked;
      if (target.front() == '/') {
        // An absolute target counts only where it leads back into the folder.
        auto below = belowFolder(folder, target, true);
        if (!below) return fail(std::string(kLinkOutsideFolder));
        while (folders.size() > 1) folders.pop_back();
        walked = std::move(*below);
      } else {
        walked = elementsOf(target, true);
      }
      pending.insert(pending.begin(), walked.begin(), walked.end());
      continue;
    }
    if (S_ISDIR(seen.st_mode)) {
      Descriptor opened(openAt(here, element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
      if (opened.get() < 0) return fail(systemErrorText(errno));
      struct stat now {};
      if (::fstat(opened.get(), &now) != 0) return fail(systemErrorText(errno));
      if (!sameFile(seen, now)) return fail(systemErrorText(EAGAIN));
      folders.push_back(std::move(opened));
      continue;
    }
    if (!pending.empty()) return fail(systemErrorText(ENOTDIR));
    if (!S_ISREG(seen.st_mode)) return fail(notRegular(seen.st_mode));
    Descriptor opened(openAt(here, element.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (opened.get() < 0) return fail(systemErrorText(errno));
    struct stat now {};
    if (::fstat(opened.get(), &now) != 0) return fail(systemErrorText(errno));
    // Replaced between the look and the open: whatever is there now was
    // not looked at.
    if (!sameFile(seen, now) || !S_ISREG(now.st_mode)) return fail(systemErrorText(EAGAIN));
    size_ = static_cast<std::uint64_t>(now.st_size);
    handle_ = opened.release();
    return {};
  }
  return fail(notRegular(S_IFDIR));
}

Result<std::size_t> ConfinedFile::read(char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(handle_), buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(systemErrorText(errno));
  return static_cast<std::size_t>(n);
}

}  // namespace imgfill
