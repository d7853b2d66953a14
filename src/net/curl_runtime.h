// The process-wide libcurl state: initialised once, on first use, from
// whichever thread gets there first; never torn down (idle connections are
// released by the operating system when the process ends).
#pragma once

#include <curl/curl.h>

namespace imgfill::net_detail {

// The share handle that every transfer uses: name lookups and TLS sessions
// are shared between all connections. Initialises libcurl on the first call.
// Thread-safe.
CURLSH* sharedCurlState();

}  // namespace imgfill::net_detail
