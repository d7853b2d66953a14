/*
 * Checks an entry's compressed bytes as they arrive, in pieces cut anywhere. StoredBlockSummer
 * reads stored blocks in place without zlib and gives up on any other block; InflateCheck inflates
 * the stream and compares it with the entry. Its sink gets bytes before the CRC is known, so they
 * count as proven only once finish succeeds.
 */
#include "zip/entry_proof.h"

#include <algorithm>

#include "zip/crc32.h"

namespace imgfill::zip {

namespace {

// Inflated bytes are handed on in pieces of this size.
constexpr std::size_t kInflateChunk = std::size_t{64} << 10;

}  // namespace

bool StoredBlockSummer::feed(const unsigned char* p, std::size_t n) {
  while (n > 0 && !done_) {
    // Either block data is still due or a header is being collected; both states live in members,
    // so a piece may end inside either.
    if (remaining_ > 0) {
      std::size_t m = std::min<std::size_t>(n, remaining_);
      crc_ = crc32(std::string_view(reinterpret_cast<const char*>(p), m), crc_);
      length_ += m;
      remaining_ -= m;
      p += m;
      n -= m;
      if (remaining_ == 0 && final_) done_ = true;
      continue;
    }
    header_[filled_++] = *p++;
    --n;
    // Bits 1 and 2 hold the block type, zero for stored, so the first byte is enough to refuse.
    if (filled_ == 1 && (header_[0] & 0x06) != 0) return false;
    if (filled_ < 5) continue;
    // Both lengths are little-endian and the second is the complement of the first: 01 05 00 FA FF
    // is a final block of 5 bytes, as 0x0005 ^ 0xFFFF is 0xFFFA.
    const unsigned len = header_[1] | (unsigned{header_[2]} << 8);
    const unsigned nlen = header_[3] | (unsigned{header_[4]} << 8);
    if ((len ^ 0xFFFFu) != nlen) return false;
    filled_ = 0;
    remaining_ = len;
    final_ = (header_[0] & 0x01) != 0;
    // An empty final block has no data whose last byte could set `done_`.
    if (remaining_ == 0 && final_) done_ = true;
  }
  return true;
}

// Entry and sink are kept by reference and pointer, so both must outlive the check; a null sink
// means the bytes are only summed.
InflateCheck::InflateCheck(const ZipInput::Entry& entry, const std::function<void(std::string_view)>* sink)
    : entry_(entry), sink_(sink) {
  ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
}

InflateCheck::~InflateCheck() {
  if (ok_) inflateEnd(&z_);
}

Status InflateCheck::feed(std::string_view piece) {
  if (!ok_) return fail(context() + ": out of memory");
  char out[kInflateChunk];
  while (!piece.empty() && !ended_) {
    // zlib counts in unsigned int: a piece held in memory may be larger.
    const auto take = static_cast<uInt>(std::min<std::size_t>(piece.size(), std::size_t{1} << 30));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z_.avail_in = take;
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = sizeof out;
      const int code = ::inflate(&z_, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible, for instance when the output had just
      // filled exactly.
      if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
        return fail(context() + ": compressed data damaged");
      }
      const std::size_t produced = sizeof out - z_.avail_out;
      total_ += produced;
      // Tested before the sink is called, so it never receives more than the declared size.
      if (total_ > entry_.size) return fail(context() + ": more data than the directory declares");
      crc_ = crc32(std::string_view(out, produced), crc_);
      if (sink_ != nullptr && produced > 0) (*sink_)(std::string_view(out, produced));
      ended_ = code == Z_STREAM_END;
    } while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0));
    // At the stream's end input may be left over; it is not read.
    piece.remove_prefix(take - z_.avail_in);
  }
  return {};
}

Status InflateCheck::finish() const {
  // Excess data has already failed in feed, so a size mismatch here means too little came out.
  if (!ended_) return fail(context() + ": compressed data ends early");
  if (total_ != entry_.size) return fail(context() + ": size differs from the directory");
  if (crc_ != entry_.crc) return fail(context() + ": CRC error");
  return {};
}

}  // namespace imgfill::zip
