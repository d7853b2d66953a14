// Between pending_file.cc and the system's part of PendingFile
// (pending_file_posix.cc, pending_file_windows.cc).
#pragma once

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/interrupt_cleanup.h"
#include "platform/pending_file.h"
#include "platform/utf8_path.h"

namespace imgfill {

// The folder, "." when it is empty.
std::filesystem::path folderOrCurrent(const std::filesystem::path& folder);

long currentProcessId();

// True only when the process is known to be gone; any doubt keeps its files.
bool processHasEnded(long pid);

// How often a name is drawn again when it happens to be taken.
inline constexpr int kNameAttempts = 16;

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

}  // namespace imgfill
