// Between interrupt_cleanup.cc, which keeps the names, and the system's
// part (interrupt_cleanup_posix.cc, interrupt_cleanup_windows.cc), which
// installs the handlers and removes files from within them.
#pragma once

#include <filesystem>

namespace imgfill {

// Removes every file held now. Safe in a signal handler: no allocation, no
// locks.
void removeHeldTemporaries();

// Removes one file, with nothing but a system call.
void removeFileFromHandler(const std::filesystem::path::value_type* path);

}  // namespace imgfill
