/*
 * Computes SHA-1 over bytes held in memory. sha1() passes the full 64-byte blocks to compress() in
 * order, then the padded tail, with five state words carrying the result from block to block, and
 * finally writes those words out as the digest.
 */
#include "cache/sha1.h"

#include <cstddef>
#include <cstring>

namespace imgfill {

namespace {

// `n` must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the calls here
// pass 1, 5 and 30.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void compress(std::uint32_t state[5], const std::uint8_t block[64]) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t next = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = next;
  }
  // Adding to the incoming state chains the blocks, so their order matters. The sums wrap modulo
  // 2^32, as the algorithm requires.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

Sha1Digest sha1(std::string_view data) {
  std::uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t left = data.size();
  while (left >= 64) {
    compress(state, bytes);
    bytes += 64;
    left -= 64;
  }

  // The tail, a 1 bit, zeros, and the length in bits as a big-endian
  // 64-bit number: one or two more blocks.
  std::uint8_t tail[128] = {};
  std::memcpy(tail, bytes, left);
  tail[left] = 0x80;
  // The padding needs 9 bytes, one for 0x80 and eight for the length. With 55 bytes left it fits
  // exactly in 64; with 56 it spills into a second block.
  const std::size_t tailSize = left < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  compress(state, tail);
  if (tailSize == 128) compress(state, tail + 64);

  Sha1Digest digest;
  for (int i = 0; i < 5; ++i) {
    // Shifts fix the order as high byte first, whatever the byte order of the machine.
    digest[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
  }
  return digest;
}

}  // namespace imgfill
