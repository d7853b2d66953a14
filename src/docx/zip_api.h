// The functions of libzip that the package code calls, reached through a
// table that is filled when the library is first needed. libzip brings
// libcrypto (for encryption no document of ours uses), libbz2 and zlib:
// loaded at every start, relocating them was most of what 'imgfill -h' and
// a bad command line cost. Runs that open no document never load them.
// The types and constants still come from libzip's header.
#pragma once

#include <zip.h>

#include "base/error.h"

namespace imgfill::docx {

// The system's libzip, by the name its programs are linked against.
#if defined(_WIN32)
inline constexpr const char* kZipLibraryName = "zip.dll";
#elif defined(__APPLE__)
inline constexpr const char* kZipLibraryName = "libzip.5.dylib";
#else
inline constexpr const char* kZipLibraryName = "libzip.so.4";
#endif

// decltype of the functions themselves keeps every signature that of the
// header.
struct ZipApi {
  decltype(&::zip_close) close = nullptr;
  decltype(&::zip_dir_add) dir_add = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
  decltype(&::zip_error_set) error_set = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_error_to_data) error_to_data = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_file_add) file_add = nullptr;
  decltype(&::zip_file_get_error) file_get_error = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_set_file_compression) set_file_compression = nullptr;
  decltype(&::zip_source_buffer) source_buffer = nullptr;
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_source_function) source_function = nullptr;
  decltype(&::zip_source_function_create) source_function_create = nullptr;
  decltype(&::zip_source_make_command_bitmap) source_make_command_bitmap = nullptr;
  decltype(&::zip_source_seek_compute_offset) source_seek_compute_offset = nullptr;
  decltype(&::zip_source_zip) source_zip = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_strerror) strerror = nullptr;
};

// Loads libzip on the first call and fills the table; every later call
// returns the same outcome, also a failure ("load libzip.so.4: <the
// loader's reason>", or "...: no function <name>"), without trying again.
// Thread-safe.
Result<const ZipApi*> loadZipApi();

// The table. REQUIRES: loadZipApi() succeeded (every archive object was made
// after it did).
const ZipApi& zipApi();

}  // namespace imgfill::docx
