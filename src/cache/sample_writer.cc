/*
 * Copies a byte source into a pending file chunk by chunk, stopping at the first read error, write
 * error or excess over the size limit, and returns the opening bytes gathered on the way.
 */
#include "cache/sample_writer.h"

#include <optional>

#include "cache/image_type.h"
#include "platform/pending_file.h"
#include "platform/system_error_text.h"

namespace imgfill {

std::size_t signatureBuffer::Write(std::string_view data) {
  if (buf.size() < signatureSampleBytes) {
    buf.append(data.substr(0, signatureSampleBytes - buf.size()));
  }
  return data.size();
}

namespace {

std::string mebibytes(std::uint64_t bytes) {
  const std::uint64_t whole = bytes >> 20;
  // A whole number of MiB prints without decimals: 100 << 20 gives "100", while 1.5 MiB gives
  // "1.500000".
  if ((whole << 20) == bytes) return std::to_string(whole);
  return std::to_string(static_cast<double>(bytes) / double(1 << 20));
}

}  // namespace

std::string imageTooLarge(std::uint64_t maxBytes) { return "image larger than " + mebibytes(maxBytes) + " MiB"; }

Result<std::string> writeToFileWithSample(PendingFile& file, const std::string& where, const ByteReader& src,
                                          std::uint64_t maxBytes) {
  signatureBuffer sample;
  std::uint64_t written = 0;
  char chunk[32 * 1024];
  for (;;) {
    IMGFILL_ASSIGN_OR_RETURN(auto n, src(chunk, sizeof chunk));
    if (n == 0) break;
    // `written` stays at or below maxBytes, so the subtraction cannot wrap. A source of exactly
    // maxBytes passes, and an excess chunk is refused before it is written.
    if (n > maxBytes - written) return fail(imageTooLarge(maxBytes));
    // Unbuffered, so that a full disk shows up at the write that hit it.
    if (int code = file.writeAt(written, chunk, n); code != 0) {
      return fail("write " + where + ": " + systemErrorText(code));
    }
    written += n;
    sample.Write(std::string_view(chunk, n));
  }
  return sample.Bytes();
}

}  // namespace imgfill
