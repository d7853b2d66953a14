/*
 * Loads libcurl at run time and fills the function table through which the HTTP code calls it. The
 * table is handed out only when every lookup has succeeded, so callers need not test single
 * entries for null.
 */
#include "net/curl_api.h"

#include <string>

#include "platform/shared_library.h"

namespace imgfill::net_detail {

Result<CurlApi> loadCurlApi(const char* fileName) {
  const std::string context = std::string("load ") + fileName;
  IMGFILL_ASSIGN_OR_RETURN_CTX(auto library, loadSharedLibrary(fileName), context);

  CurlApi api;
  std::string missing;
  // Nothing here unloads the library again: the pointers in the table are valid only while it
  // stays mapped.
  void* lib = library;
  // Each name must be paired with the field of the same function, since the field's type comes
  // from the header and not from the library. A function added to CurlApi needs a line here too,
  // or its pointer stays null.
  bindLibraryFunction(lib, "curl_global_init", api.global_init, missing);
  bindLibraryFunction(lib, "curl_share_init", api.share_init, missing);
  bindLibraryFunction(lib, "curl_share_setopt", api.share_setopt, missing);
  bindLibraryFunction(lib, "curl_easy_init", api.easy_init, missing);
  bindLibraryFunction(lib, "curl_easy_cleanup", api.easy_cleanup, missing);
  bindLibraryFunction(lib, "curl_easy_reset", api.easy_reset, missing);
  bindLibraryFunction(lib, "curl_easy_setopt", api.easy_setopt, missing);
  bindLibraryFunction(lib, "curl_easy_getinfo", api.easy_getinfo, missing);
  bindLibraryFunction(lib, "curl_easy_header", api.easy_header, missing);
  bindLibraryFunction(lib, "curl_easy_pause", api.easy_pause, missing);
  bindLibraryFunction(lib, "curl_easy_strerror", api.easy_strerror, missing);
  bindLibraryFunction(lib, "curl_multi_init", api.multi_init, missing);
  bindLibraryFunction(lib, "curl_multi_cleanup", api.multi_cleanup, missing);
  bindLibraryFunction(lib, "curl_multi_add_handle", api.multi_add_handle, missing);
  bindLibraryFunction(lib, "curl_multi_remove_handle", api.multi_remove_handle, missing);
  bindLibraryFunction(lib, "curl_multi_perform", api.multi_perform, missing);
  bindLibraryFunction(lib, "curl_multi_poll", api.multi_poll, missing);
  bindLibraryFunction(lib, "curl_multi_info_read", api.multi_info_read, missing);
  bindLibraryFunction(lib, "curl_multi_strerror", api.multi_strerror, missing);
  if (!missing.empty()) return fail(context + ": no function " + missing);
  return api;
}

}  // namespace imgfill::net_detail
