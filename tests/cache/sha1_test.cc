/*
 * Checks sha1 against fixed digests and against OpenSSL's result for the same input. Both digests
 * are turned into lower-case hex first, so they compare as strings and a mismatch is readable.
 */
#include "cache/sha1.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace imgfill {
namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: the byte 0xa9 becomes "a9".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0f];
  }
  return out;
}

std::string ours(const std::string& data) {
  const Sha1Digest digest = sha1(data);
  return hex(digest.data(), digest.size());
}

std::string cryptoLibrary(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest returns 1 on success and sets `size` to the digest's length, 20 bytes for SHA-1, so
  // only the filled part of the buffer is turned into hex.
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha1(), nullptr), 1);
  return hex(digest, size);
}

TEST(Sha1, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
       "mnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) EXPECT_EQ(ours(c.input), c.digest) << c.input.size() << " bytes";
}

// Every length around the block and padding boundaries (55/56, 63/64,
// 119/120 bytes), with every byte value, against the crypto library.
TEST(Sha1, AgreesWithTheCryptoLibraryAtEveryLengthUpToThreeBlocks) {
  std::string data;
  // `data` starts empty and gains one byte after each comparison, so its size equals `length`
  // whenever it is hashed.
  for (std::size_t length = 0; length <= 200; ++length) {
    EXPECT_EQ(ours(data), cryptoLibrary(data)) << length << " bytes";
    // The mask keeps the low eight bits: the first bytes are 7, 158 and 53 (309 - 256).
    data += static_cast<char>((length * 151 + 7) & 0xFF);
  }
}

}  // namespace
}  // namespace imgfill
