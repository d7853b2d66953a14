#include "platform/memory_reuse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Only glibc's own allocator takes the setting; a sanitizer brings its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IMGFILL_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define IMGFILL_OWN_ALLOCATOR 1
#endif
#endif

#if defined(__GLIBC__) && defined(__linux__) && !defined(IMGFILL_OWN_ALLOCATOR)
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace imgfill {
namespace {

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Touches every page of a fresh block of `bytes` and frees it; returns the
// page faults that took.
long faultsOfOneBlock(std::size_t bytes) {
  const long before = minorFaults();
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (block == nullptr) return -1;
  std::memset(block, 0x5a, bytes);
  // The block escapes, so the compiler cannot drop the allocation and stores.
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
  return minorFaults() - before;
}

// The flags of the mapping that holds `address`, from /proc/self/smaps.
std::string mappingFlags(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const auto target = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long from = 0;
    unsigned long to = 0;
    // A mapping's first line starts "from-to"; its details follow as "Key: value".
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2) {
      inside = target >= from && target < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// A document's buffers come and go once per document; after the first, the
// same memory must serve again without the system mapping it anew.
TEST(MemoryReuseTest, AFreedLargeBlockIsReusedWithoutNewPages) {
  // Count small pages: with huge pages a fresh block takes a handful of faults.
  ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), 0);
  keepFreedMemoryForReuse();
  constexpr std::size_t kBlock = 8 * 1024 * 1024;  // 2048 pages
  ASSERT_GT(faultsOfOneBlock(kBlock), 1000) << "the first block must be new pages";
  for (int round = 0; round < 3; ++round) {
    EXPECT_LT(faultsOfOneBlock(kBlock), 64) << "round " << round;
  }
}

// A tree of hundreds of megabytes is built in heap that grew after the start:
// that growth must be asked to come in huge pages.
TEST(MemoryReuseTest, HeapThatGrewIsGivenHugePages) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "this system has no huge pages to ask for";
  }
  keepFreedMemoryForReuse();
  // Well past the 64 MiB the heap grows by beyond each request.
  std::vector<void*> blocks;
  for (int i = 0; i < 4096; ++i) blocks.push_back(std::malloc(32 * 1024));
  adviseHugePagesForHeapGrowth();
  // The first blocks may come from heap made before the setting (the test
  // runner's own); the last lie in what grew after it.
  const std::string flags = mappingFlags(blocks.back());
  for (void* block : blocks) std::free(block);
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

// A small document lives in the first few mebibytes of heap: those keep
// small pages, as a huge page is cleared whole when first touched.
TEST(MemoryReuseTest, TheFirstMebibytesOfHeapKeepSmallPages) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "this system has no huge pages to ask for";
  }
  const auto* start = static_cast<const char*>(::sbrk(0));
  keepFreedMemoryForReuse();
  std::vector<void*> blocks;
  for (int i = 0; i < 4096; ++i) blocks.push_back(std::malloc(32 * 1024));
  adviseHugePagesForHeapGrowth();
  const std::string early = mappingFlags(start + 1024 * 1024);
  const std::string late = mappingFlags(start + 8 * 1024 * 1024);
  for (void* block : blocks) std::free(block);
  ASSERT_FALSE(early.empty()) << "the heap must have grown past its start";
  EXPECT_EQ(early.find(" hg"), std::string::npos) << early;
  EXPECT_NE(late.find(" hg"), std::string::npos) << late;
}

}  // namespace
}  // namespace imgfill
#endif
