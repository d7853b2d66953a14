// The access-key provider's answer, read from its JSON body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

struct RKeyResponse {
  std::string privateRKey;      // key fragment of the private key; may be empty
  std::string groupRKey;        // key fragment of the group key; may be empty
  std::int64_t expiredTime = 0;  // seconds since 1970-01-01 UTC; 0 when not given
};

// Reads the first JSON value of `body`; whatever follows it is ignored.
// Members are matched by exact name or, failing that, without regard to ASCII
// letter case; other members are ignored; null or missing members stay
// empty or 0, and the body `null` reads as an object without members.
// Fails on an empty body, a body that is neither an object nor null, a known
// member of the wrong JSON type, and an `expired_time` that is not an integer
// within the signed 64-bit range. The error never quotes the body.
Result<RKeyResponse> decodeRKeyResponse(std::string_view body);

}  // namespace imgfill
