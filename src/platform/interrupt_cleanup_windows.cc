#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/interrupt_cleanup.h"
#include "platform/interrupt_cleanup_system.h"

namespace imgfill {

namespace {

// Windows calls this on a thread of its own for Ctrl-C, Ctrl-Break, the
// console window being closed, the user logging off and the system shutting
// down. The temporaries go first; then the process ends as Ctrl-C ends a
// program (STATUS_CONTROL_C_EXIT), which cmd.exe and PowerShell know.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      removeHeldTemporaries();
      ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    default:
      return FALSE;
  }
}

}  // namespace

void removeFileFromHandler(const std::filesystem::path::value_type* path) { DeleteFileW(path); }

void installInterruptCleanup() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace imgfill
