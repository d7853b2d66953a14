// What every libzip source made of our own code shares: the error record
// libzip asks for, the trampoline from libzip's callback to an object, and
// the commands libzip sends to any source. Internal to the ZIP reader and
// writer.
#pragma once

#include <cstdint>

#include <zip.h>

#include "docx/zip_api.h"

namespace imgfill::docx {

// `Derived` provides
//   static zip_int64_t supportedCommands();  // zip_source_make_command_bitmap of
//                                             // the commands it handles, ERROR,
//                                             // FREE and SUPPORTS included
//   zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd);
// for every other command, and is made with new: libzip deletes it with
// ZIP_SOURCE_FREE once the source is done.
template <typename Derived>
class ZipCallbackSource {
 public:
  ZipCallbackSource(const ZipCallbackSource&) = delete;
  ZipCallbackSource& operator=(const ZipCallbackSource&) = delete;

  // The function to hand to zipApi().source_function(_create) with the object.
  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<Derived*>(state);
    switch (cmd) {
      case ZIP_SOURCE_ERROR:
        return zipApi().error_to_data(&self->error_, data, length);
      case ZIP_SOURCE_FREE:
        delete self;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return Derived::supportedCommands();
      default:
        return self->handle(data, length, cmd);
    }
  }

 protected:
  ZipCallbackSource() { zipApi().error_init(&error_); }
  ~ZipCallbackSource() { zipApi().error_fini(&error_); }

  // Records the failure for libzip to ask about, and returns what libzip
  // expects of a failed command.
  zip_int64_t failWith(int zipCode, int systemCode = 0) {
    zipApi().error_set(&error_, zipCode, systemCode);
    return -1;
  }

  // Moves `position` as a SEEK or SEEK_WRITE command with `data` asks,
  // within a stream of `size` bytes.
  zip_int64_t seek(std::uint64_t& position, std::uint64_t size, void* data, zip_uint64_t length) {
    const zip_int64_t to = zipApi().source_seek_compute_offset(position, size, data, length, &error_);
    if (to < 0) return -1;
    position = static_cast<std::uint64_t>(to);
    return 0;
  }

 private:
  zip_error_t error_;
};

}  // namespace imgfill::docx
