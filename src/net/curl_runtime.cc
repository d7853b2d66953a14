#include "net/curl_runtime.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace imgfill::net_detail {

namespace {

struct Runtime {
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  CURLSH* share = nullptr;
};

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Runtime*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user) {
  static_cast<Runtime*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

Runtime* makeRuntime() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  auto* runtime = new Runtime;
  runtime->share = curl_share_init();
  if (runtime->share == nullptr) std::abort();
  curl_share_setopt(runtime->share, CURLSHOPT_LOCKFUNC, lockShared);
  curl_share_setopt(runtime->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
  curl_share_setopt(runtime->share, CURLSHOPT_USERDATA, runtime);
  curl_share_setopt(runtime->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(runtime->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return runtime;
}

}  // namespace

CURLSH* sharedCurlState() {
  // Deliberately leaked: transfers may still be finishing on other threads
  // while static objects are destroyed at exit.
  static Runtime* runtime = makeRuntime();
  return runtime->share;
}

}  // namespace imgfill::net_detail
