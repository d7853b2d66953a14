#include "platform/interrupt_cleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace imgfill {

namespace {

using NativeChar = std::filesystem::path::value_type;

// A slot goes free -> filling -> held -> free; the signal handler only reads
// held slots, whose text is complete.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

constexpr std::size_t kSlots = 256;
constexpr std::size_t kPathCapacity = 4096;

struct Slot {
  std::atomic<int> state{kFree};
  NativeChar path[kPathCapacity];
};

// Static storage: the handler must not allocate or take locks.
std::array<Slot, kSlots> slots;

void removeHeldFiles() {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != kHeld) continue;
#ifdef _WIN32
    ::_wunlink(slot.path);
#else
    ::unlink(slot.path);
#endif
  }
}

void onInterrupt(int signalNumber) {
  removeHeldFiles();
  // End by the signal itself, so that a calling shell sees it (and stops a
  // loop on Ctrl-C). The handler was reset to the default on entry; the
  // raised signal is delivered once the handler returns.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

void installInterruptCleanup() {
#ifdef _WIN32
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
#else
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
#endif
}

int holdTemporaryName(const std::filesystem::path& path) {
  const auto& text = path.native();
  if (text.size() >= kPathCapacity) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(slots[i].path, text.c_str(), (text.size() + 1) * sizeof(NativeChar));
    slots[i].state.store(kHeld, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void releaseTemporaryName(int ticket) {
  if (ticket < 0 || static_cast<std::size_t>(ticket) >= kSlots) return;
  slots[static_cast<std::size_t>(ticket)].state.store(kFree, std::memory_order_release);
}

}  // namespace imgfill
