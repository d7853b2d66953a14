// One download request for a picture.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "keys/rkey_manager.h"
#include "net/http_client.h"

namespace imgfill {

// The overall time limit of a picture download: connecting, redirects and
// the whole body.
inline constexpr std::chrono::milliseconds kImageFetchTimeLimit = std::chrono::seconds(60);

// What the downloads of a run share, handed down from the run.
struct FetchContext {
  rkeyManager& keys;  // access keys, for the addresses that need one
  std::chrono::milliseconds timeLimit = kImageFetchTimeLimit;  // tests shorten it
  // Started by the downloads as soon as a picture is not in the cache, so
  // that the HTTP library is loaded by the time the first request goes out;
  // null: the first request loads it.
  HttpPreload* preload = nullptr;
};

// Sends a GET for `fetchURL` and returns the response, with a status from
// 200 to 299 and its body open and unread; the caller reads it (within
// `timeLimit`, counted from this call) and closes it.
// Fails with the client's error when the exchange fails, and "unexpected
// status <code>" (body closed unread) for any other status. Messages never
// show an access key.
// REQUIRES: `fetchURL` is an absolute address written from a parsed one, as
// buildFetchURL makes it; it is sent as it is.
// Thread-safe.
Result<std::unique_ptr<HttpResponse>> fetchResource(const std::string& fetchURL,
                                                    std::chrono::milliseconds timeLimit = kImageFetchTimeLimit);

}  // namespace imgfill
