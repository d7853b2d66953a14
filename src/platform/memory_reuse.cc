#include "platform/memory_reuse.h"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#endif

namespace imgfill {

#if defined(__GLIBC__) && defined(__linux__)

namespace {

// The end of the heap as far as huge pages were asked for; 0 until
// keepFreedMemoryForReuse has set the heap up.
std::atomic<std::uintptr_t> advisedEnd{0};

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// The first mebibytes of the heap keep small pages: a small document uses
// less than this in all, and a huge page is cleared whole when first
// touched, however little of it is used (a warm run of one small document
// took 5 % less time with this in pages of 4 KiB).
constexpr std::size_t kSmallPagedHeap = 4 * kMebibyte;

}  // namespace

void adviseHugePagesForHeapGrowth() {
  // sbrk(0) reads the C library's record of the break: no system call.
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  std::uintptr_t from = advisedEnd.load(std::memory_order_relaxed);
  if (from == 0 || end <= from) return;
  if (!advisedEnd.compare_exchange_strong(from, end, std::memory_order_relaxed)) return;
  // The break is page-aligned; a refusal (no huge pages here) changes nothing.
  ::madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
}

void keepFreedMemoryForReuse() {
  // Blocks up to 32 MiB (the largest this setting takes) come from the heap
  // rather than from a mapping of their own, which is unmapped on free...
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(32 * kMebibyte));
  // ...the heap is shrunk only when more than 256 MiB at its top is free...
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(256 * kMebibyte));
  // ...and it grows by 64 MiB beyond each request, so that it grows seldom
  // and each step can be given huge pages before it is used.
  mallopt(M_TOP_PAD, static_cast<int>(64 * kMebibyte));
  const auto start = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  advisedEnd.store(((start + page - 1) & ~(page - 1)) + kSmallPagedHeap, std::memory_order_relaxed);
  // The first allocation makes the heap, padded; ask for its pages now.
  std::free(std::malloc(1));
  adviseHugePagesForHeapGrowth();
}

void populateForWriting(void* data, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels refuse it
#endif
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
}

#else

void keepFreedMemoryForReuse() {}
void populateForWriting(void*, std::size_t) {}
void adviseHugePagesForHeapGrowth() {}

#endif

}  // namespace imgfill
