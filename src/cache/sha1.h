// SHA-1 (FIPS 180-4), for the names of cached pictures.
//
// Our own because of what the crypto library costs on first use: its digest
// goes through the provider machinery, which reads the system's crypto
// configuration and sets up its providers, about 3 ms of CPU in every run
// that hashes a link (every run with placeholders, warm ones included)
// against microseconds for the digest of a link here. The names are no
// security matter: they only have to match the ones earlier runs wrote.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace imgfill {

using Sha1Digest = std::array<std::uint8_t, 20>;

// The SHA-1 digest of the bytes of `data`.
Sha1Digest sha1(std::string_view data);

}  // namespace imgfill
