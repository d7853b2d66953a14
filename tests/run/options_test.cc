/*
 * Pins how normalizeOptions turns the values given into the ones a run works with. Each table
 * feeds one field through a fresh Options and compares the result, covering unset, negative and
 * extreme input. Values out of range are replaced by a default or a limit, not reported as errors.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/processor_count.h"

namespace imgfill {
namespace {

TEST(NormalizeOptions, DocsDirDefaultsWhenEmpty) {
  Options opts;
  opts.DocsDir = "";
  EXPECT_EQ(normalizeOptions(opts).DocsDir, "docs");
  opts.DocsDir = "out";
  EXPECT_EQ(normalizeOptions(opts).DocsDir, "out");
}

TEST(NormalizeOptions, ThreadCount) {
  // The default adapts to the machine, so it is computed here in the same terms: the usable
  // processors, but at least defaultWorkers.
  const std::int64_t byDefault = std::max<std::int64_t>(usableProcessorCount(), defaultWorkers);
  struct Case {
    std::int64_t in, want;
  };
  const Case cases[] = {
      {0, byDefault},
      {-2, byDefault},
      {std::numeric_limits<std::int64_t>::min(), byDefault},
      {1, 1},
      {2, 2},  // an explicit small count has no floor
      {64, 64},
      {256, 256},
      {257, 256},
      {std::numeric_limits<std::int64_t>::max(), 256},
  };
  for (const auto& c : cases) {
    Options opts;
    opts.Threads = c.in;
    EXPECT_EQ(normalizeOptions(opts).Threads, c.want) << c.in;
  }
  EXPECT_GE(byDefault, 4);
}

TEST(NormalizeOptions, PageFraction) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in, want;
  };
  // Zero, negatives and NaN fall back to 0.75, while anything above 1 is cut to 1. A tiny positive
  // fraction such as 1e-9 passes as it is.
  const Case cases[] = {
      {0, 0.75},  {-0.5, 0.75}, {-inf, 0.75},   {0.5, 0.5},   {1, 1},
      {1.5, 1},   {inf, 1},     {0.75, 0.75},   {1e-9, 1e-9},
      {std::numeric_limits<double>::quiet_NaN(), 0.75},
  };
  for (const auto& c : cases) {
    Options opts;
    opts.MaxPageFraction = c.in;
    EXPECT_EQ(normalizeOptions(opts).MaxPageFraction, c.want) << c.in;
  }
}

TEST(NormalizeOptions, RetryCountAndUntouchedFields) {
  struct Case {
    std::int64_t in, want;
  };
  // Counts below 1 become 3; unlike the threads, a large count has no upper limit.
  const Case cases[] = {{0, 3}, {-1, 3}, {1, 1}, {3, 3}, {1000, 1000}};
  for (const auto& c : cases) {
    Options opts;
    opts.RetryCount = c.in;
    EXPECT_EQ(normalizeOptions(opts).RetryCount, c.want) << c.in;
  }

  Options opts;
  opts.InputPath = "in/a.docx";
  opts.OutputPath = "x//y.docx";
  opts.KeepPlaceholder = true;
  const Options got = normalizeOptions(opts);
  EXPECT_EQ(got.InputPath, "in/a.docx");
  EXPECT_EQ(got.OutputPath, "x//y.docx");
  EXPECT_TRUE(got.KeepPlaceholder);
}

}  // namespace
}  // namespace imgfill
