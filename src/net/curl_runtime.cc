/*
 * Builds the one libcurl state of the process: load the library, initialise it, then make a share
 * handle guarded by mutexes. curlRuntime does this once and gives the same outcome to every
 * caller.
 */
#include "net/curl_runtime.h"

#include <array>
#include <mutex>

namespace imgfill::net_detail {

namespace {

struct Runtime {
  CurlRuntime state;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

// The access mode is ignored: readers take the mutex exclusively too. Each kind of data has its
// own mutex, so name lookups do not wait for TLS sessions.
void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Runtime*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user) {
  static_cast<Runtime*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

Result<const CurlRuntime*> makeRuntime() {
  IMGFILL_ASSIGN_OR_RETURN(auto api, loadCurlApi(kCurlLibraryName));
  if (CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return fail(std::string("initialise libcurl: ") + api.easy_strerror(code));
  }
  // On the heap and never freed on success, because the share handle keeps this address for its
  // lock callbacks and callers keep a pointer to the state.
  auto* runtime = new Runtime;
  runtime->state.api = api;
  CURLSH* share = api.share_init();
  if (share == nullptr) return fail("initialise libcurl: cannot make a share handle");
  api.share_setopt(share, CURLSHOPT_LOCKFUNC, lockShared);
  api.share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShared);
  api.share_setopt(share, CURLSHOPT_USERDATA, runtime);
  api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  api.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  runtime->state.share = share;
  return &runtime->state;
}

}  // namespace

Result<const CurlRuntime*> curlRuntime() {
  // Deliberately leaked: transfers may still be finishing on other threads
  // while static objects are destroyed at exit.
  static const Result<const CurlRuntime*> runtime = makeRuntime();
  return runtime;
}

}  // namespace imgfill::net_detail
