/*
 * Pins how rkeyExpiry turns the provider's absolute expiry in seconds into the moment a key stops
 * counting as valid, using a fixed now so that results are exact.
 */
#include "keys/rkey_expiry.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

using namespace std::chrono_literals;
using timePoint = std::chrono::system_clock::time_point;

TEST(RKeyExpiry, Rules) {
  const timePoint now = timePoint(1'700'000'000s);
  const std::int64_t nowSeconds = 1'700'000'000;
  struct expiryCase {
    const char* what;
    std::int64_t expiredTime;
    timePoint expected;
  };
  // The floor applies only when the expiry less sixty seconds lies before now: 60 ahead gives now
  // itself and stays, 30 ahead would give now - 30s and becomes now + 30s.
  const expiryCase cases[] = {
      {"missing or zero: five minutes", 0, now + 5min},
      {"negative: five minutes", -1, now + 5min},
      {"one hour ahead: sixty seconds early", nowSeconds + 3600, now + 3600s - 60s},
      {"exactly sixty seconds ahead: the instant itself", nowSeconds + 60, now},
      {"sixty-one seconds ahead", nowSeconds + 61, now + 1s},
      {"thirty seconds ahead: thirty-second floor", nowSeconds + 30, now + 30s},
      {"in the past: thirty-second floor", nowSeconds - 3600, now + 30s},
      {"one second after the epoch", 1, now + 30s},
  };
  for (const expiryCase& c : cases) {
    EXPECT_EQ(rkeyExpiry(now, c.expiredTime), c.expected) << c.what;
  }
}

TEST(RKeyExpiry, FarFutureDoesNotOverflow) {
  const timePoint now = timePoint(1'700'000'000s);
  // So many seconds do not fit a clock with finer ticks; a wrapped product could land in the past.
  const timePoint e = rkeyExpiry(now, std::numeric_limits<std::int64_t>::max());
  EXPECT_GT(e, now + 24h * 365 * 100);
}

}  // namespace
}  // namespace imgfill
