// The process-wide libcurl state: the library loaded and initialised once,
// on first use, from whichever thread gets there first; never torn down
// (idle connections are released by the operating system when the process
// ends).
#pragma once

#include "base/error.h"
#include "net/curl_api.h"

namespace imgfill::net_detail {

struct CurlRuntime {
  CurlApi api;
  // The share handle that every transfer uses: name lookups and TLS
  // sessions are shared between all connections.
  CURLSH* share = nullptr;
};

// Loads and initialises libcurl on the first call; every later call returns
// the same outcome, also a failure ("load libcurl.so.4: ..."), without
// trying again. Thread-safe.
Result<const CurlRuntime*> curlRuntime();

}  // namespace imgfill::net_detail
