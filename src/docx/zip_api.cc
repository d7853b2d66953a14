/*
 * Binds libzip at run time rather than at link time. load opens the library and resolves each
 * function by name into a ZipApi table, and loaded keeps the outcome, success or failure, in a
 * static that both public functions read. loadZipApi has to come first, because it is the one that
 * passes a failure on to the caller.
 */
#include "docx/zip_api.h"

#include <string>

#include "platform/shared_library.h"

namespace imgfill::docx {

namespace {

Result<ZipApi> load() {
  const std::string context = std::string("load ") + kZipLibraryName;
  IMGFILL_ASSIGN_OR_RETURN_CTX(auto library, loadSharedLibrary(kZipLibraryName), context);
  void* lib = library;
  ZipApi api;
  std::string missing;
  // Each string is "zip_" plus the field's name. decltype fixes a field's type but cannot tell
  // whether the string matches it, and a field added to ZipApi without a line here stays null
  // without being reported as missing.
  bindLibraryFunction(lib, "zip_close", api.close, missing);
  bindLibraryFunction(lib, "zip_dir_add", api.dir_add, missing);
  bindLibraryFunction(lib, "zip_discard", api.discard, missing);
  bindLibraryFunction(lib, "zip_error_fini", api.error_fini, missing);
  bindLibraryFunction(lib, "zip_error_init", api.error_init, missing);
  bindLibraryFunction(lib, "zip_error_init_with_code", api.error_init_with_code, missing);
  bindLibraryFunction(lib, "zip_error_set", api.error_set, missing);
  bindLibraryFunction(lib, "zip_error_strerror", api.error_strerror, missing);
  bindLibraryFunction(lib, "zip_error_to_data", api.error_to_data, missing);
  bindLibraryFunction(lib, "zip_fclose", api.fclose, missing);
  bindLibraryFunction(lib, "zip_file_add", api.file_add, missing);
  bindLibraryFunction(lib, "zip_file_get_error", api.file_get_error, missing);
  bindLibraryFunction(lib, "zip_fopen_index", api.fopen_index, missing);
  bindLibraryFunction(lib, "zip_fread", api.fread, missing);
  bindLibraryFunction(lib, "zip_get_num_entries", api.get_num_entries, missing);
  bindLibraryFunction(lib, "zip_open_from_source", api.open_from_source, missing);
  bindLibraryFunction(lib, "zip_set_file_compression", api.set_file_compression, missing);
  bindLibraryFunction(lib, "zip_source_buffer", api.source_buffer, missing);
  bindLibraryFunction(lib, "zip_source_buffer_create", api.source_buffer_create, missing);
  bindLibraryFunction(lib, "zip_source_free", api.source_free, missing);
  bindLibraryFunction(lib, "zip_source_function", api.source_function, missing);
  bindLibraryFunction(lib, "zip_source_function_create", api.source_function_create, missing);
  bindLibraryFunction(lib, "zip_source_make_command_bitmap", api.source_make_command_bitmap, missing);
  bindLibraryFunction(lib, "zip_source_seek_compute_offset", api.source_seek_compute_offset, missing);
  bindLibraryFunction(lib, "zip_source_zip", api.source_zip, missing);
  bindLibraryFunction(lib, "zip_stat_index", api.stat_index, missing);
  bindLibraryFunction(lib, "zip_stat_init", api.stat_init, missing);
  bindLibraryFunction(lib, "zip_strerror", api.strerror, missing);
  // Checked once after the last bind, so a table is returned only when no name was recorded as
  // missing.
  if (!missing.empty()) return fail(context + ": no function " + missing);
  return api;
}

// Filled once; a function-local static is initialised thread-safely.
const Result<ZipApi>& loaded() {
  static const Result<ZipApi> api = load();
  return api;
}

}  // namespace

Result<const ZipApi*> loadZipApi() {
  const Result<ZipApi>& api = loaded();
  if (!api) return fail(api.error());
  // Points into the static held by loaded, so callers share one table and have nothing to free.
  return &*api;
}

// The outcome is not tested here. A first call would run the load as well, but its error would not
// be reported.
const ZipApi& zipApi() { return *loaded(); }

}  // namespace imgfill::docx
