// A ZIP archive written to a pending file. Entries are collected first and
// written, in the order they were added, when close() is called; everything
// handed in must stay alive until then.
//
// The layout is fixed (tests/docx/zip_layout_test.cc): no data descriptors,
// no extra fields but Zip64's where a value needs it, no comments. A copied
// entry keeps its time, attributes, the system it was made on and how hard
// it was compressed; entries written afresh carry the time of the run and
// the attributes of a new Unix file or folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zip/piece_stream.h"
#include "zip/zip_input.h"

namespace imgfill {
class PendingFile;
}

namespace imgfill::zip {

class DeflatedText;

class ZipOutput {
 public:
  // Writes into `file`, which the caller has created and puts in place (or
  // discards) after close().
  // REQUIRES: `file` outlives this object.
  static Result<std::unique_ptr<ZipOutput>> create(PendingFile& file);

  ~ZipOutput();
  ZipOutput(const ZipOutput&) = delete;
  ZipOutput& operator=(const ZipOutput&) = delete;

  // Copies an entry of `input` under `name`, its bytes as they lie (Deflate
  // or stored), proven against its size and CRC while they are copied.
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

  // Adds a text deflated before, as addDeflated would have deflated it.
  // Fails when the text is not finished.
  // REQUIRES: `text` stays alive and unchanged until close().
  Status addDeflatedText(const std::string& name, const DeflatedText& text);

  // Adds `bytes`, whose CRC-32 is `crc`, as a Deflate entry made of stored
  // blocks: no compression work for data that is compressed already
  // (pictures).
  // REQUIRES: `bytes` stays alive and unchanged until close().
  Status addStoredBlocks(const std::string& name, std::string_view bytes, std::uint32_t crc);

  Status addDirectory(const std::string& name);

  // Writes the archive into the file. On failure the error names what
  // could not be written and why ("write: file too large", ...).
  Status close();

  struct Pending;

 private:
  explicit ZipOutput(PendingFile& file);

  PendingFile& file_;
  std::vector<Pending> pending_;
};

}  // namespace imgfill::zip
