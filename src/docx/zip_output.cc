#include "docx/zip_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <zip.h>

#include "docx/zip_api.h"

#include "docx/zip_callback_source.h"
#include "docx/zip_piece_source.h"
#include "platform/pending_file.h"
#include "platform/utf8_path.h"

namespace imgfill::docx {

namespace {

// Deflate's stored blocks: a 5-byte header (final flag, LEN, ~LEN) before
// at most 65535 bytes of data.
constexpr std::uint64_t kStoredBlockData = 65535;
constexpr std::uint64_t kStoredBlockHeader = 5;

// Parts written afresh are XML of a few kilobytes to megabytes: level 1
// compresses them a few per cent worse than the default level 6 in a third
// of the time.
constexpr zip_uint32_t kFastLevel = 1;

// A libzip source that serves `bytes` as a stream of stored Deflate blocks
// and declares itself compressed, so libzip writes it without recompressing.
// The blocks are produced while reading: no second copy of the data.
//
// Why pictures go in this way: their bytes are compressed already (PNG,
// JPEG, GIF), so Deflate would spend time and win next to nothing. Stored
// blocks cost only five bytes per 64 KiB; and the entry stays a Deflate
// entry, the method every word processor reads, rather than the "stored"
// method, which some readers of packages handle less well.
class StoredBlocksSource : public ZipCallbackSource<StoredBlocksSource> {
 public:
  StoredBlocksSource(std::string_view bytes, std::uint32_t crc)
      : bytes_(bytes),
        blocks_(std::max<std::uint64_t>(1, (bytes.size() + kStoredBlockData - 1) / kStoredBlockData)),
        crc_(crc) {}

  static zip_int64_t supportedCommands() {
    return zipApi().source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        position_ = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<unsigned char*>(data), length);
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zipApi().stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->size = bytes_.size();
        st->comp_size = compressedSize();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = crc_;
        return sizeof(zip_stat_t);
      }
      default:
        return failWith(ZIP_ER_OPNOTSUPP);
    }
  }

 private:
  std::uint64_t compressedSize() const { return blocks_ * kStoredBlockHeader + bytes_.size(); }

  zip_int64_t read(unsigned char* out, zip_uint64_t length) {
    const std::uint64_t blockSize = kStoredBlockHeader + kStoredBlockData;
    zip_uint64_t written = 0;
    while (written < length && position_ < compressedSize()) {
      std::uint64_t block = position_ / blockSize;
      std::uint64_t within = position_ % blockSize;
      std::uint64_t dataStart = block * kStoredBlockData;
      std::uint64_t dataLength = std::min<std::uint64_t>(kStoredBlockData, bytes_.size() - dataStart);
      if (within < kStoredBlockHeader) {
        unsigned char header[kStoredBlockHeader] = {
            static_cast<unsigned char>(block + 1 == blocks_ ? 1 : 0),
            static_cast<unsigned char>(dataLength & 0xFF),
            static_cast<unsigned char>(dataLength >> 8),
            static_cast<unsigned char>(~dataLength & 0xFF),
            static_cast<unsigned char>((~dataLength >> 8) & 0xFF)};
        std::uint64_t n = std::min<std::uint64_t>(kStoredBlockHeader - within, length - written);
        std::memcpy(out + written, header + within, n);
        written += n;
        position_ += n;
      } else {
        std::uint64_t offset = within - kStoredBlockHeader;
        std::uint64_t n = std::min<std::uint64_t>(dataLength - offset, length - written);
        std::memcpy(out + written, bytes_.data() + dataStart + offset, n);
        written += n;
        position_ += n;
      }
    }
    return static_cast<zip_int64_t>(written);
  }

  std::string_view bytes_;
  std::uint64_t blocks_;
  std::uint32_t crc_;
  std::uint64_t position_ = 0;
};

// The archive's own target: a libzip source that writes the package into a
// pending file (created, and later put in place, by the caller) through a
// buffer. libzip writes each entry in pieces of a few kilobytes and then goes
// back to complete its local header; through stdio that cost a seek, a flush
// and a small write per entry. Here the header of an entry that fits in the
// buffer is completed in memory, and the file sees one write per megabyte.
// (A buffer of 64 KiB saved page faults while the heap came in small pages,
// but made a 150 MB package 15 % slower to write; with the heap in huge
// pages the megabyte costs small documents nothing.)
class FileSink : public ZipCallbackSource<FileSink> {
 public:
  explicit FileSink(PendingFile& file) : file_(file), buffer_(new char[kBufferSize]) {}

  // libzip opens only sources that can be read and seeked; for a new
  // archive (see STAT) it never does either. Reading this one gives the
  // empty archive it stands for until it is written.
  static zip_int64_t supportedCommands() {
    return zipApi().source_make_command_bitmap(
        ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
        ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
        ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
        ZIP_SOURCE_REMOVE, -1);
  }

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_READ:
        return 0;  // the end of the empty archive
      case ZIP_SOURCE_SEEK: {
        std::uint64_t nowhere = 0;
        return seek(nowhere, 0, data, length);
      }
      case ZIP_SOURCE_TELL:
        return 0;
      case ZIP_SOURCE_STAT:
        // A new archive: libzip then starts it empty and never reads it.
        return failWith(ZIP_ER_READ, ENOENT);
      case ZIP_SOURCE_BEGIN_WRITE:
        bufferStart_ = bufferFill_ = position_ = end_ = 0;
        return 0;
      case ZIP_SOURCE_WRITE:
        if (int code = write(static_cast<const char*>(data), static_cast<std::size_t>(length)); code != 0) {
          return failWith(ZIP_ER_WRITE, code);
        }
        return static_cast<zip_int64_t>(length);
      case ZIP_SOURCE_SEEK_WRITE:
        return seek(position_, end_, data, length);
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_COMMIT_WRITE: {
        int code = flush();
        if (code != 0) return failWith(ZIP_ER_WRITE, code);
        return 0;
      }
      case ZIP_SOURCE_ROLLBACK_WRITE:
        return 0;  // the owner of the pending file discards it
      case ZIP_SOURCE_REMOVE:
        return 0;  // the archive was never written: nothing to remove
      default:
        return failWith(ZIP_ER_OPNOTSUPP);
    }
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  // Writes at position_, in the buffer while position_ lies within or just
  // after its bytes (a header being completed, or the next piece).
  int write(const char* data, std::size_t size) {
    while (size > 0) {
      if (position_ < bufferStart_ || position_ > bufferStart_ + bufferFill_ ||
          position_ == bufferStart_ + kBufferSize) {
        if (int code = flush(); code != 0) return code;
        bufferStart_ = position_;
      }
      const auto offset = static_cast<std::size_t>(position_ - bufferStart_);
      const std::size_t n = std::min(size, kBufferSize - offset);
      std::memcpy(buffer_.get() + offset, data, n);
      bufferFill_ = std::max(bufferFill_, offset + n);
      position_ += n;
      end_ = std::max(end_, position_);
      data += n;
      size -= n;
    }
    return 0;
  }

  int flush() {
    if (bufferFill_ == 0) return 0;
    int code = file_.writeAt(bufferStart_, buffer_.get(), bufferFill_);
    bufferFill_ = 0;
    return code;
  }

  PendingFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t bufferFill_ = 0;     // bytes of buffer_ that hold data
  std::uint64_t position_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace

Result<std::unique_ptr<ZipOutput>> ZipOutput::create(PendingFile& file) {
  IMGFILL_RETURN_IF_ERROR_CTX(loadZipApi(), "create archive");
  std::unique_ptr<ZipOutput> output(new ZipOutput());
  zip_error_t error;
  zipApi().error_init(&error);
  auto* sink = new FileSink(file);
  zip_source_t* source = zipApi().source_function_create(&FileSink::callback, sink, &error);
  if (source == nullptr) delete sink;
  if (source != nullptr) output->archive_ = zipApi().open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (output->archive_ == nullptr) {
    if (source != nullptr) zipApi().source_free(source);
    std::string text = zipApi().error_strerror(&error);
    zipApi().error_fini(&error);
    return fail("create archive: " + text);
  }
  zipApi().error_fini(&error);
  return output;
}

ZipOutput::~ZipOutput() {
  if (archive_ != nullptr) zipApi().discard(archive_);
}

std::string ZipOutput::error() const { return zipApi().strerror(archive_); }

Status ZipOutput::add(const std::string& name, zip_source_t* source, Compression compression) {
  if (source == nullptr) return fail("add " + name + ": " + error());
  zip_int64_t index = zipApi().file_add(archive_, name.c_str(), source, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zipApi().source_free(source);
    return fail("add " + name + ": " + error());
  }
  if (compression != Compression::kAsIs &&
      zipApi().set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                               compression == Compression::kFast ? kFastLevel : 0) != 0) {
    return fail("add " + name + ": " + error());
  }
  return {};
}

Status ZipOutput::copyEntry(const std::string& name, const ZipInput& input,
                            const ZipInput::Entry& entry) {
  if (entry.method == ZIP_CM_DEFLATE) {
    return add(name, zipApi().source_zip(archive_, input.handle(), entry.index, ZIP_FL_COMPRESSED, 0, -1),
               Compression::kAsIs);
  }
  return add(name, zipApi().source_zip(archive_, input.handle(), entry.index, 0, 0, -1),
             Compression::kDefault);
}

Status ZipOutput::addDeflated(const std::string& name, const std::string& bytes) {
  return add(name, zipApi().source_buffer(archive_, bytes.data(), bytes.size(), 0), Compression::kFast);
}

Status ZipOutput::addDeflated(const std::string& name, std::unique_ptr<PieceStream> pieces) {
  return add(name, zipPieceSource(archive_, std::move(pieces)), Compression::kFast);
}

Status ZipOutput::addStoredBlocks(const std::string& name, std::string_view bytes,
                                  std::uint32_t crc) {
  auto* state = new StoredBlocksSource(bytes, crc);
  zip_source_t* source = zipApi().source_function(archive_, &StoredBlocksSource::callback, state);
  if (source == nullptr) {
    delete state;
    return fail("add " + name + ": " + error());
  }
  return add(name, source, Compression::kAsIs);
}

Status ZipOutput::addDirectory(const std::string& name) {
  if (zipApi().dir_add(archive_, name.c_str(), ZIP_FL_ENC_GUESS) < 0) {
    return fail("add " + name + ": " + error());
  }
  return {};
}

Status ZipOutput::close() {
  if (zipApi().close(archive_) != 0) {
    std::string text = error();
    zipApi().discard(archive_);
    archive_ = nullptr;
    return fail(text);
  }
  archive_ = nullptr;
  return {};
}

}  // namespace imgfill::docx
