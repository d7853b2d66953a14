// A ZIP archive written to a pending file. Entries are collected first and
// written when close() is called; everything handed in must stay alive until
// then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "docx/piece_stream.h"
#include "docx/zip_input.h"

struct zip;
struct zip_source;

namespace imgfill {
class PendingFile;
}

namespace imgfill::docx {

class ZipOutput {
 public:
  // Writes into `file`, which the caller has created and puts in place (or
  // discards) after close().
  // REQUIRES: `file` outlives this object.
  static Result<std::unique_ptr<ZipOutput>> create(PendingFile& file);

  // Discards the archive unless close() succeeded.
  ~ZipOutput();
  ZipOutput(const ZipOutput&) = delete;
  ZipOutput& operator=(const ZipOutput&) = delete;

  // Copies an entry of `input` under `name`. A Deflate entry keeps its
  // compressed bytes as they are; any other is inflated and deflated anew.
  // REQUIRES: `input` outlives close().
  Status copyEntry(const std::string& name, const ZipInput& input, const ZipInput::Entry& entry);

  // Adds `bytes` deflated at a fast level.
  // REQUIRES: `bytes` stays alive and unchanged until close().
  Status addDeflated(const std::string& name, const std::string& bytes);

  // Adds the bytes of `pieces` deflated as above. They are made while
  // close() writes the entry, a piece at a time; should the pieces not add
  // up to their declared size, close() fails.
  // REQUIRES: whatever `pieces` reads stays alive and unchanged until close().
  Status addDeflated(const std::string& name, std::unique_ptr<PieceStream> pieces);

  // Adds `bytes`, whose CRC-32 is `crc`, as a Deflate entry made of stored
  // blocks: no compression work for data that is compressed already
  // (pictures).
  // REQUIRES: `bytes` stays alive and unchanged until close().
  Status addStoredBlocks(const std::string& name, std::string_view bytes, std::uint32_t crc);

  Status addDirectory(const std::string& name);

  // Writes the archive into the file. On failure the error is libzip's
  // message ("Write error: File too large", ...).
  Status close();

 private:
  ZipOutput() = default;
  enum class Compression { kAsIs, kFast, kDefault };
  Status add(const std::string& name, ::zip_source* source, Compression compression);
  std::string error() const;

  ::zip* archive_ = nullptr;
};

}  // namespace imgfill::docx
