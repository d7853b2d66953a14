/*
 * Compresses text into raw Deflate with zlib, in bounded steps. Deflater owns the zlib stream and
 * passes output to a callback; DeflatedText drives one Deflater, collects its output in memory and
 * sums the uncompressed text alongside. A stream runs from restart through any number of feeds to
 * one with `finish` set.
 */
#include "zip/deflater.h"

#include <algorithm>

#include <zlib.h>

#include "zip/crc32.h"

namespace imgfill::zip {

namespace {

// Parts written afresh are XML of a few kilobytes to megabytes: level 1
// compresses them a few per cent worse than the default level 6 in a third
// of the time.
constexpr int kFastLevel = 1;
constexpr int kMemoryLevel = 9;

constexpr std::size_t kChunk = std::size_t{64} << 10;

}  // namespace

Deflater::Deflater() : stream_(std::make_unique<z_stream_s>()) {
  // Negative window bits ask zlib for raw Deflate, without its own header and checksum.
  ok_ = deflateInit2(stream_.get(), kFastLevel, Z_DEFLATED, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
  if (ok_) deflateEnd(stream_.get());
}

void Deflater::restart() {
  // The first stream uses the state deflateInit2 left, so zlib is not touched until a second one
  // starts.
  if (started_) deflateReset(stream_.get());
  started_ = true;
  written_ = 0;
}

Status Deflater::feed(std::string_view bytes, bool finish, const Output& out) {
  char chunk[kChunk];
  z_stream& stream = *stream_;
  // The body runs once even for empty input, which lets DeflatedText::finish end the stream with
  // no bytes left. `take` is capped because zlib counts in unsigned int, and only the final slice
  // may carry Z_FINISH.
  do {
    const auto take = static_cast<uInt>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = take;
    const bool last = finish && take == bytes.size();
    int code = Z_OK;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(chunk);
      stream.avail_out = sizeof chunk;
      code = ::deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      if (code == Z_STREAM_ERROR) return fail("compress: zlib stream error");
      const std::size_t produced = sizeof chunk - stream.avail_out;
      written_ += produced;
      if (produced != 0) IMGFILL_RETURN_IF_ERROR(out(std::string_view(chunk, produced)));
    } while (stream.avail_out == 0 || (last && code != Z_STREAM_END));
    bytes.remove_prefix(take);
  } while (!bytes.empty());
  return {};
}

DeflatedText::DeflatedText() : deflater_(std::make_unique<Deflater>()) { deflater_->restart(); }
DeflatedText::~DeflatedText() = default;
DeflatedText::DeflatedText(DeflatedText&&) noexcept = default;
DeflatedText& DeflatedText::operator=(DeflatedText&&) noexcept = default;

Status DeflatedText::add(std::string_view piece) {
  if (!deflater_->ok()) return fail("compress: out of memory");
  // Size and CRC cover the text before compression.
  crc_ = crc32(piece, crc_);
  size_ += piece.size();
  return deflater_->feed(piece, false, [this](std::string_view out) -> Status {
    bytes_.append(out);
    return {};
  });
}

Status DeflatedText::finish() {
  if (!deflater_->ok()) return fail("compress: out of memory");
  IMGFILL_RETURN_IF_ERROR(deflater_->feed({}, true, [this](std::string_view out) -> Status {
    bytes_.append(out);
    return {};
  }));
  finished_ = true;
  // No add or finish may follow, as both use the compressor.
  deflater_.reset();  // its 380 KiB go as soon as the text is whole
  return {};
}

}  // namespace imgfill::zip
