#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/interrupt_cleanup.h"
#include "platform/interrupt_cleanup_system.h"

namespace imgfill {

namespace {

void onInterrupt(int signalNumber) {
  removeHeldTemporaries();
  // End by the signal itself, so that a calling shell sees it (and stops a
  // loop on Ctrl-C). The handler was reset to the default on entry; the
  // raised signal is delivered once the handler returns.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

void removeFileFromHandler(const std::filesystem::path::value_type* path) { ::unlink(path); }

void installInterruptCleanup() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESETHAND;
  for (int signalNumber : {SIGINT, SIGTERM}) {
    struct sigaction previous;
    // A signal ignored by whoever started us (nohup, a background job) stays
    // ignored.
    if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace imgfill
