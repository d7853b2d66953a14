// Deflate as the parts an archive gets afresh are compressed: the bytes of
// every saved package depend on these settings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

struct z_stream_s;

namespace imgfill::zip {

// zlib's compressor at level 1 with its largest memory, raw Deflate, ended
// on every path. One can serve every entry of an archive, restarted for
// each: a fresh one allocates 380 KiB of state and clears a third of it,
// which for the parts of a small document cost more than compressing them,
// and a restart gives the same output.
class Deflater {
 public:
  using Output = std::function<Status(std::string_view)>;

  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // False when zlib could not get its memory; feed then must not be called.
  bool ok() const { return ok_; }

  // Starts the next stream.
  void restart();

  // Compresses `bytes` (the last of them when `finish`), handing what comes
  // out to `out` a few dozen kilobytes at a time. However a text is cut
  // into calls, what comes out is the same.
  Status feed(std::string_view bytes, bool finish, const Output& out);

  // How much came out since the last restart.
  std::uint64_t written() const { return written_; }

 private:
  std::unique_ptr<z_stream_s> stream_;
  bool ok_ = false;
  bool started_ = false;
  std::uint64_t written_ = 0;
};

// A part's text deflated as it is made, into memory: for a part whose
// beginning is final while the rest still changes, so that the archive
// later takes it whole (ZipOutput::addDeflatedText). Move-only.
class DeflatedText {
 public:
  DeflatedText();
  ~DeflatedText();
  DeflatedText(DeflatedText&&) noexcept;
  DeflatedText& operator=(DeflatedText&&) noexcept;

  // The next bytes of the text. Fails when zlib does.
  Status add(std::string_view piece);
  // Ends the text; nothing is added after.
  Status finish();

  bool finished() const { return finished_; }
  std::uint64_t size() const { return size_; }  // of the text so far
  std::uint32_t crc() const { return crc_; }
  // The compressed bytes so far: all of them once finished.
  std::string_view bytes() const { return bytes_; }

 private:
  std::unique_ptr<Deflater> deflater_;
  std::string bytes_;
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
  bool finished_ = false;
};

}  // namespace imgfill::zip
