/*
 * Counts processors from the calling thread's affinity mask on Linux, otherwise from the hardware.
 */
#include "platform/processor_count.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace imgfill {

std::int64_t usableProcessorCount() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails if the kernel's mask outgrows cpu_set_t; the count below then serves.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<std::int64_t>(count) : 1;
}

}  // namespace imgfill
