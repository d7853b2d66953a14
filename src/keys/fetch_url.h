// The address a download actually fetches: the canonical address, with a
// current access key written into it where the host demands one.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "keys/rkey_manager.h"
#include "links/image_request.h"

namespace imgfill {

// `req.NormalizedURL` unchanged when `req.NeedsRKey` is false (`keys` is
// not touched then); otherwise that address with the query parameter "rkey"
// set to a current key from `keys` for `req.AppID`. Key failures come back
// as "get rkey: <cause>". Errors never carry a key value.
// Safe to call from several threads.
Result<std::string> buildFetchURL(const imageRequest& req, rkeyManager& keys);

// `address` written out with the query parameter `key` set to the single
// value `value`: the query re-encoded with names in ascending byte order and
// form encoding, every other part as in the canonical address.
std::string addOrUpdateQueryParam(const CanonicalAddress& address, std::string_view key,
                                  std::string_view value);

}  // namespace imgfill
