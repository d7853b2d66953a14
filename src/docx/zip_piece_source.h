// A libzip source that reads an entry's bytes from a PieceStream while the
// archive is written. Internal to the ZIP writer.
#pragma once

#include <memory>

#include "docx/piece_stream.h"

struct zip;
struct zip_source;

namespace imgfill::docx {

// The source, owned by `archive` from then on, or null (with the archive's
// error set) when libzip cannot make one. It declares the stream's size, so
// that the entry gets the same headers as one added from a buffer, and it
// fails the archive when the pieces do not add up to that size, or when
// making one runs out of memory.
::zip_source* zipPieceSource(::zip* archive, std::unique_ptr<PieceStream> pieces);

}  // namespace imgfill::docx
