/*
 * Reads ZIP archives through libzip, from bytes in memory or from a file behind a sliding window.
 * The ways to open one meet in openSource, which opens the archive and has listEntries copy its
 * directory into entries_ before the object is handed out. After that, read and readInPieces
 * inflate an entry through stream, while check picks the cheapest of three ways to prove an
 * entry's size and CRC. The scratch buffers, the inflater and the proven_ flags are mutable, so
 * even const calls change the object.
 */
#include "docx/zip_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <libdeflate.h>
#include <zip.h>

#include "docx/zip_api.h"

#include "docx/crc32.h"
#include "docx/file_io.h"
#include "docx/zip_callback_source.h"
#include "platform/utf8_path.h"

namespace imgfill::docx {

namespace {

// Entries that have to be inflated are inflated in memory up to this size;
// larger ones stream through a small buffer.
constexpr std::uint64_t kWholeCheckLimit = std::uint64_t{32} << 20;

// Grows `buffer` to at least `size` bytes, uninitialised.
char* reserveScratch(std::unique_ptr<char[]>& buffer, std::size_t& capacity, std::size_t size) {
  // Growing throws the old contents away and ends pointers from earlier calls on the same buffer.
  // The buffer never shrinks, and a size of 0 still yields a usable pointer.
  if (capacity < size || !buffer) {
    capacity = std::max<std::size_t>(size, 1);
    buffer.reset(new char[capacity]);
  }
  return buffer.get();
}

// Follows a Deflate stream piece by piece while it is made only of stored
// blocks (as pictures are written), summing their data where it lies.
class StoredBlockSummer {
 public:
  // False as soon as the stream holds a block that is not stored (or a
  // broken header): it then has to be inflated.
  bool feed(const unsigned char* p, std::size_t n) {
    // All progress lives in the fields, so a piece may end anywhere, even inside a header, and the
    // next call goes on from there.
    while (n > 0 && !done_) {
      if (remaining_ > 0) {
        std::size_t m = std::min<std::size_t>(n, remaining_);
        crc_ = crc32(std::string_view(reinterpret_cast<const char*>(p), m), crc_);
        length_ += m;
        remaining_ -= m;
        p += m;
        n -= m;
        if (remaining_ == 0 && final_) done_ = true;
        continue;
      }
      header_[filled_++] = *p++;
      --n;
      // Bits 1 and 2 of the first byte are the block type, 0 for stored. This first byte is enough
      // to give up on a compressed block without waiting for the other four.
      if (filled_ == 1 && (header_[0] & 0x06) != 0) return false;
      if (filled_ < 5) continue;
      const unsigned len = header_[1] | (unsigned{header_[2]} << 8);
      const unsigned nlen = header_[3] | (unsigned{header_[4]} << 8);
      // The second length must be the complement of the first. The header 01 05 00 FA FF gives len
      // 5 and nlen 0xFFFA, and 5 ^ 0xFFFF is 0xFFFA, so five data bytes follow and the block is
      // the last.
      if ((len ^ 0xFFFFu) != nlen) return false;
      filled_ = 0;
      remaining_ = len;
      final_ = (header_[0] & 0x01) != 0;
      // An empty last block has no data to pass through the branch above, so the end has to be
      // noted here.
      if (remaining_ == 0 && final_) done_ = true;
    }
    return true;
  }
  bool done() const { return done_; }
  std::uint32_t crc() const { return crc_; }
  std::uint64_t length() const { return length_; }

 private:
  unsigned char header_[5] = {};
  int filled_ = 0;
  // Data bytes of the current block still to come; at zero the next byte belongs to a header.
  std::uint32_t remaining_ = 0;
  bool final_ = false;
  bool done_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
};

// The compressed bytes are read in pieces of this size.
constexpr std::size_t kCheckChunk = std::size_t{1} << 20;

// A libzip source over a file kept open: reads go through a window of the
// file that is refilled as the reader moves on, so that the small pieces
// libzip asks for (a few kilobytes when it copies an entry) cost no call to
// the system each, and nothing of the file is held beyond the window.
class FileWindowSource : public ZipCallbackSource<FileWindowSource> {
 public:
  explicit FileWindowSource(std::unique_ptr<FileReader> file)
      : file_(std::move(file)), window_(new char[kWindowSize]) {}

  static zip_int64_t supportedCommands() {
    return zipApi().source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                                          ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                          ZIP_SOURCE_SUPPORTS, -1);
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        // Reopening only rewinds. The window is kept, since its bytes are tied to file offsets and
        // not to the reading position.
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_SEEK:
        return seek(position_, file_->size(), data, length);
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zipApi().stat_init(st);
        st->valid = ZIP_STAT_SIZE;
        st->size = file_->size();
        return sizeof(zip_stat_t);
      }
      default:
        return failWith(ZIP_ER_OPNOTSUPP);
    }
  }

 private:
  static constexpr std::size_t kWindowSize = std::size_t{256} << 10;

  zip_int64_t read(char* out, zip_uint64_t length) {
    // Clamped to the file size, so a read at the end returns 0, which libzip takes as the end of
    // the data.
    const std::uint64_t end = std::min<std::uint64_t>(file_->size(), position_ + length);
    zip_uint64_t written = 0;
    while (position_ < end) {
      if (position_ < windowStart_ || position_ >= windowStart_ + windowFill_) {
        // A large read past the window goes straight to its destination.
        if (end - position_ >= kWindowSize) {
          // The window is left as it was and still matches its own offsets. A short read is fine:
          // the loop asks again for the rest.
          auto n = file_->readAt(position_, out + written, static_cast<std::size_t>(end - position_));
          if (!n) return failRead();
          if (*n == 0) break;
          written += *n;
          position_ += *n;
          continue;
        }
        auto n = file_->readAt(position_, window_.get(), kWindowSize);
        if (!n) return failRead();
        // The window now starts exactly at the reading position. Both fields change only after a
        // successful read, so a failure leaves the old window valid.
        windowStart_ = position_;
        windowFill_ = *n;
        // The file gave less than its size promised; without this stop the loop would never end.
        if (*n == 0) break;
      }
      const auto offset = static_cast<std::size_t>(position_ - windowStart_);
      // A request may straddle two windows. With the window at 0 and 262144 bytes in it, 500 bytes
      // from 262000 copy 144 here, then 356 after a refill at 262144.
      const std::size_t n = std::min<std::uint64_t>(windowFill_ - offset, end - position_);
      std::memcpy(out + written, window_.get() + offset, n);
      written += n;
      position_ += n;
    }
    return static_cast<zip_int64_t>(written);
  }

  // The reader's own error is dropped; libzip hears of a read error with EIO.
  zip_int64_t failRead() { return failWith(ZIP_ER_READ, EIO); }

  std::unique_ptr<FileReader> file_;
  std::unique_ptr<char[]> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowFill_ = 0;
  std::uint64_t position_ = 0;
};

std::string zipErrorText(zip_error_t* error) {
  // The text may belong to the error object, so it is copied before error_fini releases it. The
  // caller must not use the error again without a new init.
  std::string text = zipApi().error_strerror(error);
  zipApi().error_fini(error);
  return text;
}

}  // namespace

Result<std::unique_ptr<ZipInput>> ZipInput::open(std::string bytes) {
  // The bytes move to their final place before the view is taken: a short string keeps its
  // characters inside the object, and a view of the parameter would dangle.
  auto held = std::make_shared<const std::string>(std::move(bytes));
  std::string_view view(*held);
  return openHeld(std::move(held), view);
}

Result<std::unique_ptr<ZipInput>> ZipInput::open(FileBytes bytes) {
  auto held = std::make_shared<const FileBytes>(std::move(bytes));
  std::string_view view = held->view();
  return openHeld(std::move(held), view);
}

Result<std::unique_ptr<ZipInput>> ZipInput::openHeld(std::shared_ptr<const void> owner,
                                                     std::string_view bytes) {
  // libzip takes zero bytes for an empty archive; no document is empty.
  if (bytes.empty()) return fail("read zip: empty file");
  IMGFILL_RETURN_IF_ERROR_CTX(loadZipApi(), "read zip");
  std::unique_ptr<ZipInput> input(new ZipInput());
  input->owner_ = std::move(owner);

  zip_error_t error;
  zipApi().error_init(&error);
  // The source borrows the bytes (freep 0); they live as long as `input`.
  zip_source_t* source = zipApi().source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return fail("read zip: " + zipErrorText(&error));
  return openSource(std::move(input), source, error);
}

Result<std::unique_ptr<ZipInput>> ZipInput::openSource(std::unique_ptr<ZipInput> input, zip_source_t* source,
                                                       zip_error_t& error) {
  // ZIP_CHECKCONS makes libzip compare the local headers with the central directory. On success
  // the archive owns the source; on failure it is still ours, hence the source_free below.
  input->archive_ = zipApi().open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (input->archive_ == nullptr) {
    zipApi().source_free(source);
    return fail("read zip: " + zipErrorText(&error));
  }
  zipApi().error_fini(&error);
  // If this fails, `input` goes out of scope and its destructor discards the archive.
  IMGFILL_RETURN_IF_ERROR(input->listEntries());
  return input;
}

Result<std::unique_ptr<ZipInput>> ZipInput::open(std::unique_ptr<FileReader> file) {
  // libzip takes zero bytes for an empty archive; no document is empty.
  if (file->size() == 0) return fail("read zip: empty file");
  IMGFILL_RETURN_IF_ERROR_CTX(loadZipApi(), "read zip");
  std::unique_ptr<ZipInput> input(new ZipInput());
  zip_error_t error;
  zipApi().error_init(&error);
  auto* state = new FileWindowSource(std::move(file));
  zip_source_t* source = zipApi().source_function_create(&FileWindowSource::callback, state, &error);
  if (source == nullptr) {
    // No source was made to take the state over, so it is deleted here. Once a source exists,
    // freeing the source is the only way to let go of it.
    delete state;
    return fail("read zip: " + zipErrorText(&error));
  }
  return openSource(std::move(input), source, error);
}

Result<std::unique_ptr<ZipInput>> ZipInput::openFile(const std::filesystem::path& path) {
  // Through the window reader, as documents are opened: the consistency
  // check reads every entry's local header, which through the library's
  // own file reader cost a seek and a read each.
  IMGFILL_ASSIGN_OR_RETURN(auto file, FileReader::open(path));
  return open(std::move(file));
}

Status ZipInput::listEntries() {
  zip_int64_t count = zipApi().get_num_entries(archive_, 0);
  // A negative count would turn into a huge reserve once cast; as zero it leaves the list empty.
  entries_.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zipApi().stat_init(&st);
    // Names are taken as the raw bytes in the archive, without conversion by libzip. One
    // unreadable entry fails the whole opening.
    if (zipApi().stat_index(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        st.name == nullptr) {
      return fail(std::string("read zip: ") + zipApi().strerror(archive_));
    }
    Entry entry;
    entry.name = st.name;
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    entry.index = st.index;
    entry.method = st.comp_method;
    entry.size = st.size;
    entry.compressedSize = st.comp_size;
    entry.crc = st.crc;
    // Tested after the slashes are turned, so a name stored as "media\" counts as a directory too.
    entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
    entries_.push_back(std::move(entry));
  }
  proven_.assign(entries_.size(), false);
  return {};
}

ZipInput::~ZipInput() {
  // The destructor's body runs before the members go, so the bytes in owner_ are still there while
  // libzip closes the archive.
  if (archive_ != nullptr) zipApi().discard(archive_);
}

// With a null sink the entry is only inflated and checked. A sink may have received earlier pieces
// by the time an error is returned, so its output counts only after success.
Result<std::uint64_t> ZipInput::stream(const Entry& entry,
                                       const std::function<void(std::string_view)>* sink) const {
  zip_file_t* file = zipApi().fopen_index(archive_, entry.index, 0);
  if (file == nullptr) {
    return fail("read " + entry.name + ": " + zipApi().strerror(archive_));
  }
  std::uint64_t total = 0;
  char chunk[1 << 16];
  zip_int64_t n;
  // Goes on until libzip reports the end, not just until entry.size is reached, because libzip
  // compares the CRC when it meets the end of the data.
  while ((n = zipApi().fread(file, chunk, sizeof chunk)) > 0) {
    total += static_cast<std::uint64_t>(n);
    // Tested before the sink is called, so the sink never gets more than the directory declares.
    if (total > entry.size) {
      zipApi().fclose(file);
      return fail("read " + entry.name + ": more data than the directory declares");
    }
    if (sink != nullptr) (*sink)(std::string_view(chunk, static_cast<std::size_t>(n)));
  }
  if (n < 0) {
    // The error belongs to the open file, so its text is copied before fclose.
    std::string reason = zipApi().error_strerror(zipApi().file_get_error(file));
    zipApi().fclose(file);
    return fail("read " + entry.name + ": " + reason);
  }
  int closed = zipApi().fclose(file);
  if (closed != 0) {
    zip_error_t error;
    zipApi().error_init_with_code(&error, closed);
    return fail("read " + entry.name + ": " + zipErrorText(&error));
  }
  if (total != entry.size) {
    return fail("read " + entry.name + ": size differs from the directory");
  }
  return total;
}

Status ZipInput::checkPartSize(const Entry& entry) const {
  // The directory's size is what the stream is held to (more data fails),
  // so refusing a large one bounds the inflating too.
  if (entry.size > kMaxPartBytes) {
    return fail("read " + entry.name + ": part larger than " + std::to_string(kMaxPartBytes >> 20) +
                " MiB once inflated");
  }
  return {};
}

// Each piece points into a buffer that the next read overwrites, so the sink must copy what it
// wants to keep. Success here does not mark the entry as proven.
Status ZipInput::readInPieces(const Entry& entry, const std::function<void(std::string_view)>& sink) const {
  IMGFILL_RETURN_IF_ERROR(checkPartSize(entry));
  IMGFILL_RETURN_IF_ERROR(stream(entry, &sink));
  return {};
}

Result<std::string> ZipInput::read(const Entry& entry) const {
  IMGFILL_RETURN_IF_ERROR(checkPartSize(entry));
  std::string out;
  // The directory's size is a hint only: a forged one must not make us
  // reserve gigabytes.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, std::uint64_t{64} << 20)));
  const std::function<void(std::string_view)> append = [&out](std::string_view piece) { out.append(piece); };
  IMGFILL_RETURN_IF_ERROR(stream(entry, &append));
  markProven(entry);
  return out;
}

bool ZipInput::proven(const Entry& entry) const {
  // Flags go by index alone, so an entry must be asked about at the archive that listed it.
  return entry.index < proven_.size() && proven_[entry.index];
}

void ZipInput::markProven(const Entry& entry) const {
  if (entry.index < proven_.size()) proven_[entry.index] = true;
}

// Has three outcomes: true for a proven entry, false when another method has to judge it, and an
// error for one that is broken.
Result<bool> ZipInput::checkStoredBlocks(const Entry& entry) const {
  char* chunk = reserveScratch(compressed_, compressedCapacity_, kCheckChunk);
  // ZIP_FL_COMPRESSED hands over the raw Deflate bytes, which libzip neither inflates nor checks;
  // size and CRC are therefore compared below.
  zip_file_t* file = zipApi().fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return fail("read " + entry.name + ": " + zipApi().strerror(archive_));
  StoredBlockSummer summer;
  std::uint64_t got = 0;
  zip_int64_t n = 0;
  while ((n = zipApi().fread(file, chunk, kCheckChunk)) > 0) {
    got += static_cast<std::uint64_t>(n);
    if (!summer.feed(reinterpret_cast<const unsigned char*>(chunk), static_cast<std::size_t>(n))) {
      zipApi().fclose(file);
      return false;
    }
  }
  if (n < 0) {
    std::string reason = zipApi().error_strerror(zipApi().file_get_error(file));
    zipApi().fclose(file);
    return fail("read " + entry.name + ": " + reason);
  }
  zipApi().fclose(file);
  // The stream must have its full length and reach its last block. For 70000 bytes in two blocks,
  // 70010 are read, 10 of them headers, and the summer's length is 70000.
  if (got != entry.compressedSize || !summer.done()) {
    return fail("read " + entry.name + ": Compressed data invalid");
  }
  if (summer.length() != entry.size) return fail("read " + entry.name + ": size differs from the directory");
  if (summer.crc() != entry.crc) return fail("read " + entry.name + ": CRC error");
  return true;
}

// Holds both forms of the entry in memory at once, so check() calls it only when neither size
// exceeds kWholeCheckLimit.
Status ZipInput::checkWhole(const Entry& entry) const {
  const auto compressedSize = static_cast<std::size_t>(entry.compressedSize);
  char* compressed = reserveScratch(compressed_, compressedCapacity_, compressedSize);
  zip_file_t* file = zipApi().fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return fail("read " + entry.name + ": " + zipApi().strerror(archive_));
  std::size_t got = 0;
  // Starts at 0 because the loop body and its read are skipped for an entry with no compressed
  // bytes, and n is tested afterwards.
  zip_int64_t n = 0;
  while (got < compressedSize && (n = zipApi().fread(file, compressed + got, compressedSize - got)) > 0) {
    got += static_cast<std::size_t>(n);
  }
  if (n < 0) {
    std::string reason = zipApi().error_strerror(zipApi().file_get_error(file));
    zipApi().fclose(file);
    return fail("read " + entry.name + ": " + reason);
  }
  zipApi().fclose(file);
  if (got != compressedSize) return fail("read " + entry.name + ": size differs from the directory");

  if (!inflater_) {
    // Made at the first need and reused for later entries. The deleter is assigned along with the
    // pointer, as the member starts with a null one.
    inflater_ = {libdeflate_alloc_decompressor(), libdeflate_free_decompressor};
    if (!inflater_) return fail("read " + entry.name + ": out of memory");
  }
  const auto size = static_cast<std::size_t>(entry.size);
  char* out = reserveScratch(inflated_, inflatedCapacity_, size);
  std::size_t produced = 0;
  libdeflate_result result =
      libdeflate_deflate_decompress(inflater_.get(), compressed, compressedSize, out, size, &produced);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
    return fail("read " + entry.name + ": more data than the directory declares");
  }
  if (result != LIBDEFLATE_SUCCESS) return fail("read " + entry.name + ": Compressed data invalid");
  if (produced != entry.size) return fail("read " + entry.name + ": size differs from the directory");
  // Raw Deflate carries no checksum, so the CRC has to be computed here.
  if (crc32(std::string_view(out, produced)) != entry.crc) return fail("read " + entry.name + ": CRC error");
  return {};
}

Status ZipInput::check(const Entry& entry) const {
  if (entry.method == ZIP_CM_DEFLATE) {
    IMGFILL_ASSIGN_OR_RETURN(auto stored, checkStoredBlocks(entry));
    // Both sizes count, since both buffers are held. A compressed 5 MiB entry is inflated whole,
    // while one of 40 MiB falls through to stream(), as does an entry of another method.
    if (!stored && entry.size <= kWholeCheckLimit && entry.compressedSize <= kWholeCheckLimit) {
      IMGFILL_RETURN_IF_ERROR(checkWhole(entry));
      markProven(entry);
      return {};
    }
    if (stored) {
      markProven(entry);
      return {};
    }
  }
  IMGFILL_RETURN_IF_ERROR(stream(entry, nullptr));
  markProven(entry);
  return {};
}

}  // namespace imgfill::docx
