#include "run/job_threads.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

// Two jobs run side by side (the next document prepares while the one
// before still downloads), and jobs still waiting when the threads go are
// run first, so no document under way is left unprepared.
TEST(JobThreads, RunsJobsSideBySideAndTheWaitingOnesBeforeItEnds) {
  std::atomic<int> ran{0};
  {
    JobThreads threads(2);
    auto firstIn = std::make_shared<JobDone>();
    auto secondIn = std::make_shared<JobDone>();
    // Each of the first two waits for the other to have started: with one
    // thread at a time they would wait for ever (the test would time out).
    ASSERT_TRUE(threads.post([&, firstIn, secondIn] {
      firstIn->signal();
      secondIn->wait();
      ++ran;
    }));
    ASSERT_TRUE(threads.post([&, firstIn, secondIn] {
      secondIn->signal();
      firstIn->wait();
      ++ran;
    }));
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(threads.post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++ran;
      }));
    }
  }
  EXPECT_EQ(ran.load(), 7);
}

}  // namespace
}  // namespace imgfill
