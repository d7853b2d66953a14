// Reusable transfer channels. A channel is one libcurl easy handle with a
// multi handle of its own; the multi handle keeps the channel's idle
// connections, so a request that takes a channel back from the pool reuses
// the connection its previous request left open. Channels are handed to one
// thread at a time, which is why connections are never shared between
// concurrent transfers.
#pragma once

#include "net/curl_runtime.h"

namespace imgfill::net_detail {

struct Channel {
  const CurlRuntime* curl = nullptr;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// A channel for the caller's exclusive use: a pooled one (most recently
// returned first) or a new one. Returns nullptr when libcurl cannot make one.
// Thread-safe.
Channel* acquireChannel(const CurlRuntime& curl);

// Hands `channel` back. REQUIRES: `channel` came from acquireChannel, its
// easy handle is not in its multi handle, and the caller no longer uses it.
// Thread-safe.
void releaseChannel(Channel* channel);

}  // namespace imgfill::net_detail
