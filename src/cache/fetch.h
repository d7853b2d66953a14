// One download request for a picture.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"
#include "net/http_client.h"

namespace imgfill {

// The overall time limit of a picture download: connecting, redirects and
// the whole body.
inline constexpr std::chrono::milliseconds imageFetchTimeLimit = std::chrono::seconds(60);

// Sends a GET for `rawURL` and returns the response, with a status from 200
// to 299 and its body open and unread; the caller reads it (within
// `timeLimit`, counted from this call) and closes it.
// Fails with "parse url: <cause>" when `rawURL` is no URI reference, "url
// missing scheme: <rawURL>" when it has no scheme, the client's error when
// the exchange fails, and "unexpected status <code>" (body closed unread)
// for any other status. Messages never show an access key.
// Thread-safe.
Result<std::unique_ptr<HttpResponse>> fetchResource(const std::string& rawURL,
                                                    std::chrono::milliseconds timeLimit = imageFetchTimeLimit);

}  // namespace imgfill
