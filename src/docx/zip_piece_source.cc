#include "docx/zip_piece_source.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include <zip.h>

#include "docx/zip_api.h"

#include "docx/zip_callback_source.h"

namespace imgfill::docx {

namespace {

class PieceSource : public ZipCallbackSource<PieceSource> {
 public:
  explicit PieceSource(std::unique_ptr<PieceStream> pieces) : pieces_(std::move(pieces)) {}

  static zip_int64_t supportedCommands() {
    return zipApi().source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
  }

  // The stream allocates as it goes: running out of memory there must reach
  // libzip as a failed command, never as an exception through its frames.
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    try {
      switch (cmd) {
        case ZIP_SOURCE_OPEN:
          pieces_->rewind();
          piece_ = {};
          served_ = 0;
          return 0;
        case ZIP_SOURCE_READ:
          return read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
          return 0;
        case ZIP_SOURCE_STAT: {
          // Without a size libzip cannot know the entry stays below 4 GiB
          // and gives it Zip64 fields.
          auto* st = static_cast<zip_stat_t*>(data);
          zipApi().stat_init(st);
          st->valid = ZIP_STAT_SIZE;
          st->size = pieces_->size();
          return sizeof(zip_stat_t);
        }
        default:
          return failWith(ZIP_ER_OPNOTSUPP);
      }
    } catch (const std::bad_alloc&) {
      return failWith(ZIP_ER_MEMORY);
    }
  }

 private:
  zip_int64_t read(char* out, zip_uint64_t length) {
    const std::uint64_t size = pieces_->size();
    zip_uint64_t written = 0;
    bool ended = false;
    while (written < length) {
      if (piece_.empty()) {
        piece_ = pieces_->next();
        ended = piece_.empty();
        if (ended) break;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(piece_.size(), length - written));
      std::memcpy(out + written, piece_.data(), n);
      piece_.remove_prefix(n);
      written += n;
    }
    served_ += written;
    // A stream that breaks its word (a tree changed after it was counted)
    // fails the archive rather than giving it wrong headers.
    if (served_ > size || (ended && served_ != size)) return failWith(ZIP_ER_INTERNAL);
    return static_cast<zip_int64_t>(written);
  }

  std::unique_ptr<PieceStream> pieces_;
  std::string_view piece_;  // what is left of the current piece
  std::uint64_t served_ = 0;
};

}  // namespace

zip_source_t* zipPieceSource(zip_t* archive, std::unique_ptr<PieceStream> pieces) {
  auto* state = new PieceSource(std::move(pieces));
  zip_source_t* source = zipApi().source_function(archive, &PieceSource::callback, state);
  if (source == nullptr) delete state;
  return source;
}

}  // namespace imgfill::docx
