/*
 * Checks a blocking queue between threads: a put returns only once a taker has come for the item,
 * and closing gives takers an empty optional. Feeders and takers run on their own threads, and
 * final results are read after joining them.
 */
#include "download/handoff_queue.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

TEST(HandoffQueue, PutWaitsForATaker) {
  handoffQueue<int> q;
  std::atomic<bool> putDone{false};
  std::thread feeder([&] {
    q.put(7);
    putDone = true;
  });
  // Without a taker the put cannot complete, however long we wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(putDone.load());
  std::optional<int> got = q.take();
  feeder.join();
  EXPECT_TRUE(putDone.load());
  EXPECT_EQ(got, 7);
}

TEST(HandoffQueue, CloseEndsWaitingTakers) {
  handoffQueue<int> q;
  std::vector<std::thread> takers;
  std::atomic<int> ended{0};
  for (int i = 0; i < 4; ++i) {
    takers.emplace_back([&] {
      EXPECT_FALSE(q.take().has_value());
      ++ended;
    });
  }
  // Takers may already be waiting or may call take only after this; both must come back empty, or
  // the joins hang.
  q.close();
  for (std::thread& t : takers) t.join();
  EXPECT_EQ(ended.load(), 4);
  EXPECT_FALSE(q.take().has_value());
}

TEST(HandoffQueue, EveryItemReachesExactlyOneTaker) {
  handoffQueue<int> q;
  std::mutex mu;
  // A multiset keeps duplicates, so an item delivered twice would show in the counts.
  std::multiset<int> received;
  std::vector<std::thread> takers;
  for (int i = 0; i < 6; ++i) {
    takers.emplace_back([&] {
      // Tests the optional, not the number, so item 0 does not end the loop.
      while (std::optional<int> item = q.take()) {
        std::lock_guard<std::mutex> lock(mu);
        received.insert(*item);
      }
    });
  }
  // Two feeders at once, to exercise putters queueing for the one slot.
  std::thread second([&] {
    for (int i = 1000; i < 1500; ++i) q.put(i);
  });
  for (int i = 0; i < 500; ++i) q.put(i);
  second.join();
  // Closed only after both feeders have finished their puts; without it the takers would wait
  // forever.
  q.close();
  for (std::thread& t : takers) t.join();
  ASSERT_EQ(received.size(), 1000u);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(received.count(i), 1u);
    EXPECT_EQ(received.count(1000 + i), 1u);
  }
}

}  // namespace
}  // namespace imgfill
