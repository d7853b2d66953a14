#include "download/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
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

// Documents of a folder hand work in from threads of their own at once:
// every call gets each of its indices once and returns only when they are
// through, and all calls together never run more at a time than there are
// workers.
TEST(DownloadWorkers, CallsFromSeveralThreadsShareTheWorkers) {
  constexpr std::size_t kWorkers = 3;
  constexpr std::size_t kCallers = 4;
  constexpr std::size_t kJobs = 7;
  DownloadWorkers workers(kWorkers);
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::vector<std::vector<std::atomic<int>>> calls(kCallers);
  for (auto& perCaller : calls) perCaller = std::vector<std::atomic<int>>(kJobs);
  std::vector<char> throughOnReturn(kCallers, 0);  // not vector<bool>: each caller writes its own
  std::vector<std::thread> callers;
  for (std::size_t c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      workers.forEach(kJobs, [&](std::size_t i) {
        const int now = ++running;
        for (int seen = mostAtOnce.load(); now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++calls[c][i];
        --running;
      });
      bool all = true;
      for (const auto& call : calls[c]) all = all && call.load() == 1;
      throughOnReturn[c] = all ? 1 : 0;
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t c = 0; c < kCallers; ++c) {
    EXPECT_TRUE(throughOnReturn[c]) << "caller " << c << " returned before each of its indices ran once";
  }
  EXPECT_LE(mostAtOnce.load(), static_cast<int>(kWorkers));
  EXPECT_GT(mostAtOnce.load(), 1) << "the callers' jobs never ran side by side";
}

// The calls are served in the order they came, except that a call made
// with Turn::Next goes ahead of those waiting: the naming of a document's
// last pictures does not wait for the next document's downloads.
TEST(DownloadWorkers, NextTurnGoesAheadOfWaitingCalls) {
  DownloadWorkers workers(1);
  std::mutex mu;
  std::vector<std::string> order;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mu);
    order.push_back(what);
  };
  std::atomic<bool> release{false};
  std::atomic<bool> firstRunning{false};
  std::thread first([&] {
    workers.forEach(1, [&](std::size_t) {
      firstRunning = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      note("first");
    });
  });
  while (!firstRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread queued([&] { workers.forEach(2, [&](std::size_t i) { note("queued " + std::to_string(i)); }); });
  // The queued call is in before the next one comes (its thread has had
  // time to hand it in); the one worker is still held by the first call.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::thread next([&] {
    workers.forEach(1, [&](std::size_t) { note("next"); }, DownloadWorkers::Turn::Next);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  release = true;
  for (std::thread* t : {&first, &queued, &next}) t->join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "next", "queued 0", "queued 1"}));
}

// A caller with work of its own does it on its own thread whenever it is
// woken while its jobs run, and still returns only once they are through.
// Each job wakes it and waits until it has done its work, so that no two
// wakes fall together.
TEST(DownloadWorkers, AWokenCallerDoesItsOwnWorkWhileItWaits) {
  DownloadWorkers workers(1);
  constexpr std::size_t jobs = 5;
  std::mutex mu;
  std::condition_variable worked;
  std::size_t works = 0;
  std::size_t worksElsewhere = 0;
  std::size_t jobsThrough = 0;
  bool timedOut = false;
  const std::thread::id caller = std::this_thread::get_id();
  const std::function<void()> meanwhile = [&] {
    std::lock_guard<std::mutex> lock(mu);
    ++works;
    if (std::this_thread::get_id() != caller) ++worksElsewhere;
    worked.notify_all();
  };
  workers.forEach(
      jobs,
      [&](std::size_t i) {
        workers.wake();
        std::unique_lock<std::mutex> lock(mu);
        if (!worked.wait_for(lock, std::chrono::seconds(10), [&] { return works > i; })) timedOut = true;
        ++jobsThrough;
      },
      DownloadWorkers::Turn::Queued, &meanwhile);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_FALSE(timedOut) << "a wake left the caller asleep";
  EXPECT_EQ(jobsThrough, jobs) << "forEach returned before its jobs";
  EXPECT_EQ(works, jobs);
  EXPECT_EQ(worksElsewhere, 0u);
}

}  // namespace
}  // namespace imgfill
