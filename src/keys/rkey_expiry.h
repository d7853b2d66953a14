// How long a freshly fetched key pair may be used.
#pragma once

#include <chrono>
#include <cstdint>

namespace imgfill {

// The instant before which keys fetched at `now` may be used, given the
// provider's `expiredTime` (seconds since 1970-01-01 UTC, 0 or less when not
// given): without an expiry 5 minutes; otherwise 60 seconds before the
// provider's instant, but never less than 30 seconds when that instant is
// already (nearly) past. Instants beyond the clock's range count as the
// clock's last instant.
std::chrono::system_clock::time_point rkeyExpiry(std::chrono::system_clock::time_point now,
                                                 std::int64_t expiredTime);

}  // namespace imgfill
