// CRC-32 as ZIP uses it (polynomial 0xEDB88320).
#pragma once

#include <cstdint>
#include <string_view>

namespace imgfill::zip {

// Thread-safe; `previous` continues a running checksum.
std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

}  // namespace imgfill::zip
