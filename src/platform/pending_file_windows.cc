#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/pending_file.h"
#include "platform/pending_file_system.h"
#include "platform/windows_text.h"

// Windows has no nameless files, no pwrite and no owners to carry over: the
// file is always a named temporary beside its target, moved into place with
// MoveFileExW, which replaces the target in one step and, with
// MOVEFILE_WRITE_THROUGH, returns only once the move is on the disk. A
// target another program holds open (a word processor keeps its document
// locked) refuses the move: the target stays as it was, the temporary is
// removed, and the caller hears EBUSY.

namespace imgfill {

long currentProcessId() { return static_cast<long>(::_getpid()); }

bool processHasEnded(long pid) {
  if (pid == currentProcessId()) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process != nullptr) {
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return !running;
  }
  return ::GetLastError() == ERROR_INVALID_PARAMETER;
}

bool PendingFile::systemMakesNameless() { return false; }

int PendingFile::create(const std::filesystem::path& folder, const std::string& stem) {
  discard();
  folder_ = folderOrCurrent(folder);
  stem_ = stem;
  const int code = withFreshName(
      folder_, stem,
      [this](const std::filesystem::path& name) {
        fd_ = ::_wopen(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        return fd_ >= 0 ? 0 : errno;
      },
      &named_, &ticket_);
  if (code == 0) tell(PendingStep::Created);
  return code;
}

int PendingFile::writeAt(std::uint64_t offset, std::span<const std::string_view> pieces) {
  for (const std::string_view piece : pieces) {
    if (int code = writeAt(offset, piece.data(), piece.size()); code != 0) return code;
    offset += piece.size();
  }
  return 0;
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

namespace {

// Why a move onto `target` failed. Windows (and Wine) often say only "access
// denied" when another program has the target open; asking for the right to
// delete it tells that case apart.
int moveFailure(const std::filesystem::path& target) {
  const DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED) {
    HANDLE probe = ::CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_SHARING_VIOLATION) return EBUSY;
    } else {
      ::CloseHandle(probe);
    }
  }
  return errorNumberFromWindows(code);
}

}  // namespace

int PendingFile::replace(const std::filesystem::path& target) {
  int code = flushBeforeName();
  if (code == 0) code = closeFile();
  if (code == 0 &&
      !::MoveFileExW(named_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = moveFailure(target);
  }
  if (code != 0) {
    discard();
    return code;
  }
  named_.clear();
  discard();
  return flushAfterName(target);
}

int PendingFile::publishNew(const std::filesystem::path& target) {
  int code = flushBeforeName();
  if (code == 0) code = closeFile();
  // Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced.
  if (code == 0 && !::MoveFileExW(named_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    code = errorNumberFromWindows(::GetLastError());
  }
  if (code != 0) {
    discard();
    return code;
  }
  named_.clear();
  discard();
  return flushAfterName(target);
}

}  // namespace imgfill
