// The functions of libcurl that the HTTP client calls, reached through a
// table that is filled when the library is loaded. libcurl and the TLS,
// compression, directory and authentication libraries it needs are most of
// what the dynamic loader would otherwise map and relocate at every start;
// runs that download nothing (a warm cache, a document without
// placeholders, -h, a bad command line) never load them. The types and
// constants still come from libcurl's header.
#pragma once

#include <curl/curl.h>

#include "base/error.h"

namespace imgfill::net_detail {

// The system's libcurl, by the name the build found it under
// (cmake/Dependencies.cmake): its SONAME on Linux, on Windows the DLL its
// import library names.
#if defined(IMGFILL_CURL_LIBRARY_NAME)
inline constexpr const char* kCurlLibraryName = IMGFILL_CURL_LIBRARY_NAME;
#elif defined(__APPLE__)
inline constexpr const char* kCurlLibraryName = "libcurl.4.dylib";
#else
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";
#endif

// decltype of the functions themselves keeps every signature exactly that
// of the header (curl_easy_setopt and curl_easy_getinfo are macros only
// when called).
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_header) easy_header = nullptr;
  decltype(&::curl_easy_pause) easy_pause = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
};

// Loads the library `fileName` and fills the table. Fails with
// "load <fileName>: <the loader's reason>" when it cannot be loaded, or
// "load <fileName>: no function <name>" when it lacks one (a library of
// another name, or a libcurl older than 7.84). Thread-safe.
Result<CurlApi> loadCurlApi(const char* fileName);

}  // namespace imgfill::net_detail
