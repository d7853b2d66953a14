#include "run/options.h"

#include <cmath>

#include "platform/processor_count.h"

namespace imgfill {

Options normalizeOptions(Options opts) {
  if (opts.DocsDir.empty()) opts.DocsDir = "docs";
  if (opts.Threads < 1) {
    opts.Threads = usableProcessorCount();
    if (opts.Threads < defaultWorkers) opts.Threads = defaultWorkers;
  }
  // One thread per worker: a huge count would only exhaust the machine.
  if (opts.Threads > kMaxWorkers) opts.Threads = kMaxWorkers;
  // NaN compares as neither small nor large; it would make every picture
  // size NaN, so it gets the default like a missing value.
  if (std::isnan(opts.MaxPageFraction) || opts.MaxPageFraction <= 0) opts.MaxPageFraction = 0.75;
  if (opts.MaxPageFraction > 1) opts.MaxPageFraction = 1;
  if (opts.RetryCount < 1) opts.RetryCount = DefaultRetryCount;
  return opts;
}

}  // namespace imgfill
