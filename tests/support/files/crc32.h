// CRC-32 (polynomial 0xEDB88320, as PNG and ZIP use it) worked out bit by
// bit, for tests that build such data themselves: apart from the library
// the code under test uses.
#pragma once

#include <cstdint>
#include <string_view>

namespace imgfill::testfiles {

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

}  // namespace imgfill::testfiles
