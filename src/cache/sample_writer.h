// Writing a download to disk while keeping its first bytes for sniffing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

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

// Creates or truncates the file at `path` (permission 0666 before the
// umask), copies `src` into it to its end and closes it; returns the first
// min(512, copied) bytes. A failure to create, write or close the file comes
// back as "<operation> <path>: <system message>"; a read failure of `src` as
// the source's error unchanged. On failure the file may hold part of the
// data; removing it is the caller's business.
Result<std::string> writeToFileWithSample(const std::string& path, const ByteReader& src);

}  // namespace imgfill
