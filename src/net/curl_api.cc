#include "net/curl_api.h"

#include <string>

#include "platform/shared_library.h"

namespace imgfill::net_detail {

namespace {

template <class Function>
bool bind(void* library, const char* name, Function& slot, std::string& missing) {
  slot = reinterpret_cast<Function>(findLibraryFunction(library, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

}  // namespace

Result<CurlApi> loadCurlApi(const char* fileName) {
  const std::string context = std::string("load ") + fileName;
  IMGFILL_ASSIGN_OR_RETURN_CTX(auto library, loadSharedLibrary(fileName), context);

  CurlApi api;
  std::string missing;
  void* lib = library;
  bind(lib, "curl_global_init", api.global_init, missing);
  bind(lib, "curl_share_init", api.share_init, missing);
  bind(lib, "curl_share_setopt", api.share_setopt, missing);
  bind(lib, "curl_easy_init", api.easy_init, missing);
  bind(lib, "curl_easy_cleanup", api.easy_cleanup, missing);
  bind(lib, "curl_easy_reset", api.easy_reset, missing);
  bind(lib, "curl_easy_setopt", api.easy_setopt, missing);
  bind(lib, "curl_easy_getinfo", api.easy_getinfo, missing);
  bind(lib, "curl_easy_header", api.easy_header, missing);
  bind(lib, "curl_easy_pause", api.easy_pause, missing);
  bind(lib, "curl_easy_strerror", api.easy_strerror, missing);
  bind(lib, "curl_multi_init", api.multi_init, missing);
  bind(lib, "curl_multi_cleanup", api.multi_cleanup, missing);
  bind(lib, "curl_multi_add_handle", api.multi_add_handle, missing);
  bind(lib, "curl_multi_remove_handle", api.multi_remove_handle, missing);
  bind(lib, "curl_multi_perform", api.multi_perform, missing);
  bind(lib, "curl_multi_poll", api.multi_poll, missing);
  bind(lib, "curl_multi_info_read", api.multi_info_read, missing);
  bind(lib, "curl_multi_strerror", api.multi_strerror, missing);
  if (!missing.empty()) return fail(context + ": no function " + missing);
  return api;
}

}  // namespace imgfill::net_detail
