// Bytes made a piece at a time, for an archive entry that is written
// without ever holding all of its bytes. Internal to docx.
#pragma once

#include <cstdint>
#include <string_view>

namespace imgfill::zip {

class PieceStream {
 public:
  virtual ~PieceStream() = default;

  // The number of bytes of all pieces together. The archive needs it before
  // the first byte: it decides the form of the entry's header.
  virtual std::uint64_t size() = 0;

  // The next piece; empty after the last. Valid until the next call.
  virtual std::string_view next() = 0;

  // Starts again at the first piece.
  virtual void rewind() = 0;
};

}  // namespace imgfill::zip
