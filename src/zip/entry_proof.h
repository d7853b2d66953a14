// Proving that an entry's compressed bytes inflate to its size and CRC,
// piece by piece, as they are read: for a check, a read, or a copy that
// proves what it copies. Internal to docx.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <zlib.h>

#include "base/error.h"
#include "zip/zip_input.h"

namespace imgfill::zip {

// Follows a Deflate stream piece by piece while it is made only of stored
// blocks (as pictures are written), summing their data where it lies.
class StoredBlockSummer {
 public:
  // False as soon as the stream holds a block that is not stored (or a
  // broken header): it then has to be inflated.
  bool feed(const unsigned char* p, std::size_t n);
  bool done() const { return done_; }
  std::uint32_t crc() const { return crc_; }
  std::uint64_t length() const { return length_; }

 private:
  unsigned char header_[5] = {};
  int filled_ = 0;
  std::uint32_t remaining_ = 0;
  bool final_ = false;
  bool done_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
};

// Inflates an entry's compressed bytes piece by piece with zlib, summing
// what comes out and handing it on, and holds the result to the entry's
// size and CRC.
class InflateCheck {
 public:
  InflateCheck(const ZipInput::Entry& entry, const std::function<void(std::string_view)>* sink);
  ~InflateCheck();
  InflateCheck(const InflateCheck&) = delete;
  InflateCheck& operator=(const InflateCheck&) = delete;

  // Inflates the next piece of the compressed bytes.
  Status feed(std::string_view piece);

  // After the last piece: the stream ended, with the entry's size and CRC.
  Status finish() const;

 private:
  std::string context() const { return "read " + entry_.name; }

  const ZipInput::Entry& entry_;
  const std::function<void(std::string_view)>* sink_;
  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
  std::uint64_t total_ = 0;
  std::uint32_t crc_ = 0;
};

}  // namespace imgfill::zip
