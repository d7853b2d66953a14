#include "platform/interrupt_cleanup.h"

#include <array>
#include <atomic>
#include <cstring>

#include "platform/interrupt_cleanup_system.h"

namespace imgfill {

namespace {

using NativeChar = std::filesystem::path::value_type;

// A slot goes free -> filling -> held -> free; the signal handler only reads
// held slots, whose text is complete.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };

constexpr std::size_t kSlots = 256;
constexpr std::size_t kPathCapacity = 4096;

// Static storage: the handler must not allocate or take locks. Both arrays are
// zero-initialised at compile time (kFree is 0), so they sit in pages that the
// system maps only when a slot is first used: a run that saves nothing touches
// none of the megabyte of paths.
constinit std::array<std::atomic<int>, kSlots> slotStates{};
constinit NativeChar slotPaths[kSlots][kPathCapacity]{};
static_assert(kFree == 0, "free slots are the zero-initialised ones");

}  // namespace

void removeHeldTemporaries() {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slotStates[i].load(std::memory_order_acquire) != kHeld) continue;
    removeFileFromHandler(slotPaths[i]);
  }
}

int holdTemporaryName(const std::filesystem::path& path) {
  const auto& text = path.native();
  if (text.size() >= kPathCapacity) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slotStates[i].compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(slotPaths[i], text.c_str(), (text.size() + 1) * sizeof(NativeChar));
    slotStates[i].store(kHeld, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void releaseTemporaryName(int ticket) {
  if (ticket < 0 || static_cast<std::size_t>(ticket) >= kSlots) return;
  slotStates[static_cast<std::size_t>(ticket)].store(kFree, std::memory_order_release);
}

}  // namespace imgfill
