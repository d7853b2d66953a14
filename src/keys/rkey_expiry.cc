#include "keys/rkey_expiry.h"

namespace imgfill {

namespace {
using namespace std::chrono_literals;
using timePoint = std::chrono::system_clock::time_point;

constexpr auto kDefaultLifetime = 5min;
constexpr auto kEarlyMargin = 60s;
constexpr auto kMinimumLifetime = 30s;

// `seconds` after the epoch, clamped to the clock's range instead of
// overflowing its tick count.
timePoint fromUnixSeconds(std::int64_t seconds) {
  constexpr auto kMaxSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(timePoint::duration::max()).count();
  if (seconds >= kMaxSeconds) return timePoint::max();
  return timePoint(std::chrono::seconds(seconds));
}
}  // namespace

timePoint rkeyExpiry(timePoint now, std::int64_t expiredTime) {
  if (expiredTime <= 0) return now + kDefaultLifetime;
  timePoint t = fromUnixSeconds(expiredTime) - kEarlyMargin;
  if (now > t) return now + kMinimumLifetime;
  return t;
}

}  // namespace imgfill
