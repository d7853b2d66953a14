// What an interrupted run leaves behind: named temporary files are removed
// when the run is stopped with Ctrl-C (SIGINT) or SIGTERM, and the process
// then ends by that signal, so the shell sees the status 130 or 143. On
// Windows the same happens on Ctrl-C, Ctrl-Break and when the console window
// is closed (interrupt_cleanup_windows.cc).
#pragma once

#include <filesystem>

namespace imgfill {

// Installs the handlers for SIGINT and SIGTERM (the console control handler
// on Windows). Call once at start-up, before
// any thread is started.
void installInterruptCleanup();

// Notes `path` as a temporary file to remove if the run is interrupted.
// Returns a ticket for releaseTemporaryName, or -1 when the (fixed-size)
// list is full or the path too long: such a file is then only cleared as a
// stale leftover by a later run. Thread-safe.
int holdTemporaryName(const std::filesystem::path& path);

// Forgets the name noted under `ticket` (which may be -1). Thread-safe.
void releaseTemporaryName(int ticket);

}  // namespace imgfill
