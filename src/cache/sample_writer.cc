#include "cache/sample_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "cache/image_type.h"
#include "platform/utf8_path.h"

namespace imgfill {

std::size_t signatureBuffer::Write(std::string_view data) {
  if (buf.size() < signatureSampleBytes) {
    buf.append(data.substr(0, signatureSampleBytes - buf.size()));
  }
  return data.size();
}

namespace {

Error fileError(const char* operation, const std::string& path, int savedErrno) {
  std::string reason = savedErrno != 0 ? std::strerror(savedErrno) : "input/output error";
  return Error(std::string(operation) + " " + path + ": " + reason);
}

}  // namespace

Result<std::string> writeToFileWithSample(const std::string& path, const ByteReader& src) {
  std::fstream file;
  // Unbuffered, so that a full disk shows up at the write that hit it.
  file.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  file.open(pathFromUtf8(path),
            std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.is_open()) return fail(fileError("open", path, errno));

  signatureBuffer sample;
  std::optional<Error> copyError;
  char chunk[32 * 1024];
  for (;;) {
    auto n = src(chunk, sizeof chunk);
    if (!n) {
      copyError = n.error();
      break;
    }
    if (*n == 0) break;
    errno = 0;
    if (!file.write(chunk, static_cast<std::streamsize>(*n))) {
      copyError = fileError("write", path, errno);
      break;
    }
    sample.Write(std::string_view(chunk, *n));
  }
  errno = 0;
  file.close();
  int closeErrno = errno;
  if (copyError) return fail(*copyError);
  if (file.fail()) return fail(fileError("close", path, closeErrno));
  return sample.Bytes();
}

}  // namespace imgfill
