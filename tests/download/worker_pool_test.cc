#include "download/worker_pool.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The thread count once it is `expected`, or after two seconds: a joined
// thread may still be listed for a moment after the join.
std::size_t settledThreadCount(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t n = threadCount();
  while (n != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = threadCount();
  }
  return n;
}

// The thread count once it holds still for a moment (threads of earlier
// tests may still be going), or after two seconds. A thread is started and
// joined first: a sanitizer's runtime starts a thread of its own along with
// the first thread of the process, which must not count as a worker.
std::size_t steadyThreadCount() {
  std::thread([] {}).join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t n = threadCount();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t again = threadCount();
    if (again == n || std::chrono::steady_clock::now() >= deadline) return again;
    n = again;
  }
}

// Batch after batch, of sizes below, at and above the worker count: every
// index runs exactly once, never more at a time than there are workers.
TEST(DownloadWorkers, RunsEveryIndexOnceAndNoMoreAtATimeThanWorkers) {
  constexpr std::int64_t threads = 3;
  DownloadWorkers workers(threads);
  for (std::size_t count : {1u, 2u, 3u, 7u, 40u}) {
    std::vector<std::atomic<int>> runs(count);
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    workers.forEach(count, [&](std::size_t i) {
      const int now = ++running;
      for (int seen = mostAtOnce.load(); now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++runs[i];
      --running;
    });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "count " << count << ", index " << i;
    EXPECT_LE(mostAtOnce.load(), threads) << "count " << count;
    EXPECT_EQ(running.load(), 0) << "forEach returned before every call did";
  }
}

// The threads start with the first work and then serve every later batch;
// the caller only waits.
TEST(DownloadWorkers, StartsOnFirstWorkAndKeepsTheSameThreads) {
  const std::size_t before = steadyThreadCount();
  {
    DownloadWorkers workers(2);
    workers.forEach(0, [](std::size_t) { ADD_FAILURE() << "nothing to run"; });
    EXPECT_EQ(threadCount(), before) << "no work, no thread";

    std::mutex mu;
    std::set<std::thread::id> seen;
    for (int batch = 0; batch < 5; ++batch) {
      workers.forEach(6, [&](std::size_t) {
        std::lock_guard<std::mutex> lock(mu);
        seen.insert(std::this_thread::get_id());
      });
    }
    EXPECT_EQ(settledThreadCount(before + 2), before + 2);
    EXPECT_GE(seen.size(), 1u);
    EXPECT_LE(seen.size(), 2u);
    EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
  }
  EXPECT_EQ(settledThreadCount(before), before) << "the workers end with the pool";
}

TEST(DownloadWorkers, ZeroOrNegativeThreadsMeanOneWorker) {
  for (std::int64_t threads : {std::int64_t{0}, std::int64_t{-4}}) {
    const std::size_t before = steadyThreadCount();
    DownloadWorkers workers(threads);
    std::atomic<int> calls{0};
    workers.forEach(5, [&](std::size_t) { ++calls; });
    EXPECT_EQ(calls.load(), 5);
    EXPECT_EQ(settledThreadCount(before + 1), before + 1) << "threads " << threads;
  }
}

}  // namespace
}  // namespace imgfill
