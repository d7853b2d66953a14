#include "keys/rkey_expiry.h"

namespace imgfill {

namespace {
using namespace std::chrono_literals;
using timePoint = std::chrono::system_clock::time_point;

constexpr auto defaultLifetime = 5min;
constexpr auto earlyMargin = 60s;
constexpr auto minimumLifetime = 30s;

// `seconds` after the epoch, clamped to the clock's range instead of
// overflowing its tick count.
timePoint fromUnixSeconds(std::int64_t seconds) {
  constexpr auto maxSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(timePoint::duration::max()).count();
  if (seconds >= maxSeconds) return timePoint::max();
  return timePoint(std::chrono::seconds(seconds));
}
}  // namespace

timePoint rkeyExpiry(timePoint now, std::int64_t expiredTime) {
  if (expiredTime <= 0) return now + defaultLifetime;
  timePoint t = fromUnixSeconds(expiredTime) - earlyMargin;
  if (now > t) return now + minimumLifetime;
  return t;
}

}  // namespace imgfill
