// Writing a download to disk while keeping its first bytes for sniffing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

class PendingFile;

// No real picture comes near this size; a body that goes on beyond it is a
// broken or hostile server, and is refused before it fills the disk.
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{100} << 20;

// "image larger than <maxBytes in MiB> MiB": why a picture beyond the limit
// is refused.
std::string imageTooLarge(std::uint64_t maxBytes = kMaxImageBytes);

// Keeps the first signatureSampleBytes bytes written to it and drops the
// rest, so that writing to it alongside a file never fails.
// Not thread-safe; belongs to one download.
class signatureBuffer {
 public:
  // Appends as much of `data` as still fits; always accepts all of it.
  std::size_t Write(std::string_view data);
  const std::string& Bytes() const { return buf; }

 private:
  std::string buf;
};

// A source of bytes: fills up to `size` bytes of `buffer` and returns how
// many it filled, 0 at the end, or an error.
using ByteReader = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Copies `src` to its end into `file` (created by the caller, still empty)
// and returns the first min(512, copied) bytes. A source longer than
// `maxBytes` fails with "image larger than <maxBytes in MiB> MiB"; a write
// failure with "write <where>: <system message>"; a read failure of `src`
// is the source's error unchanged. On failure the file holds part of the
// data: the caller discards it.
Result<std::string> writeToFileWithSample(PendingFile& file, const std::string& where, const ByteReader& src,
                                          std::uint64_t maxBytes = kMaxImageBytes);

}  // namespace imgfill
