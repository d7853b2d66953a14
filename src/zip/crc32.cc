/*
 * Hands the checksum to libdeflate, with `previous` as its starting value.
 */
#include "zip/crc32.h"

#include <libdeflate.h>

namespace imgfill::zip {

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous) {
  return libdeflate_crc32(previous, bytes.data(), bytes.size());
}

}  // namespace imgfill::zip
