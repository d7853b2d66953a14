#include "zip/zip_output.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zip/crc32.h"
#include "zip/deflater.h"
#include "zip/zip_format.h"
#include "zip/zip_records.h"
#include "platform/pending_file.h"
#include "platform/system_error_text.h"

namespace imgfill::zip {

using namespace format;  // NOLINT: the format's names read best unqualified here

namespace {

// Deflate's stored blocks: a 5-byte header (final flag, LEN, ~LEN) before
// at most 65535 bytes of data.
constexpr std::uint64_t kStoredBlockData = 65535;
constexpr std::uint64_t kStoredBlockHeader = 5;

std::uint64_t storedBlocksSize(std::uint64_t size) {
  const std::uint64_t blocks = std::max<std::uint64_t>(1, (size + kStoredBlockData - 1) / kStoredBlockData);
  return blocks * kStoredBlockHeader + size;
}

// The archive's bytes on their way into the pending file: headers and other
// small pieces are gathered in a buffer, and the pictures' blocks are held
// as they lie, until a megabyte is held: then all of it goes out in one
// call. Writing 50 MB of pictures a megabyte per call took two thirds of
// the time it took a picture (100 KB) per call, as the system handles a
// large write in larger pages. Other pieces of data (a megabyte of a copied
// entry, 64 KiB of deflated text) go straight to the file, after what is
// held. A header written before its entry's sizes are known is completed in
// place (in the buffer while it is still there). The buffer is small: every
// fresh page of memory costs a fault, and a buffer of a megabyte made an
// eighth of the page faults of a small document's run.
class ArchiveSink {
 public:
  explicit ArchiveSink(PendingFile& file) : file_(file), buffer_(new char[kBufferSize]) {}

  std::uint64_t position() const { return heldStart_ + heldSize_; }

  // Writes `bytes` (which may be reused once this returns).
  Status write(std::string_view bytes) {
    if (bytes.size() >= kDirectSize) {
      IMGFILL_RETURN_IF_ERROR(flush());
      IMGFILL_RETURN_IF_ERROR(writeAt(heldStart_, bytes));
      heldStart_ += bytes.size();
      return {};
    }
    return holdCopy(bytes);
  }

  // Writes the pieces one after another. Pieces of data are held as they
  // lie, so they must stay as they are until the sink is flushed; small
  // ones are copied. Pieces of a few bytes in all are written as write()
  // writes them.
  Status writeGathered(std::span<const std::string_view> pieces) {
    std::size_t total = 0;
    for (const std::string_view piece : pieces) total += piece.size();
    if (total < kDirectSize) {
      for (const std::string_view piece : pieces) IMGFILL_RETURN_IF_ERROR(write(piece));
      return {};
    }
    for (const std::string_view piece : pieces) {
      if (piece.size() < kHeldAsItLies) {
        IMGFILL_RETURN_IF_ERROR(holdCopy(piece));
      } else {
        held_.push_back(piece);
        heldSize_ += piece.size();
      }
    }
    return heldSize_ >= kGatheredSize ? flush() : Status{};
  }

  // Overwrites bytes written before at `offset`.
  Status patch(std::uint64_t offset, std::string_view bytes) {
    if (offset >= heldStart_) {
      // Headers are copied into the buffer in one piece each.
      std::uint64_t at = heldStart_;
      for (const std::string_view piece : held_) {
        if (offset >= at && offset + bytes.size() <= at + piece.size() && inBuffer(piece)) {
          std::memcpy(buffer_.get() + (piece.data() - buffer_.get()) + (offset - at), bytes.data(), bytes.size());
          return {};
        }
        at += piece.size();
      }
      IMGFILL_RETURN_IF_ERROR(flush());
    }
    return writeAt(offset, bytes);
  }

  Status flush() {
    if (held_.empty()) return {};
    IMGFILL_RETURN_IF_ERROR(held_.size() == 1 ? writeAt(heldStart_, held_.front())
                                              : writeAt(heldStart_, held_, heldSize_));
    heldStart_ += heldSize_;
    heldSize_ = 0;
    held_.clear();
    bufferFill_ = 0;
    return {};
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} << 10;
  static constexpr std::size_t kDirectSize = std::size_t{16} << 10;
  static constexpr std::size_t kGatheredSize = std::size_t{1} << 20;
  static constexpr std::size_t kHeldAsItLies = 256;

  bool inBuffer(std::string_view piece) const {
    return piece.data() >= buffer_.get() && piece.data() + piece.size() <= buffer_.get() + kBufferSize;
  }

  // Copies `bytes` into the buffer, after what is held.
  Status holdCopy(std::string_view bytes) {
    if (bufferFill_ + bytes.size() > kBufferSize) IMGFILL_RETURN_IF_ERROR(flush());
    char* to = buffer_.get() + bufferFill_;
    std::memcpy(to, bytes.data(), bytes.size());
    bufferFill_ += bytes.size();
    heldSize_ += bytes.size();
    // Adjacent copies are one piece.
    if (!held_.empty() && held_.back().data() + held_.back().size() == to && inBuffer(held_.back())) {
      held_.back() = std::string_view(held_.back().data(), held_.back().size() + bytes.size());
    } else {
      held_.emplace_back(to, bytes.size());
    }
    return {};
  }

  // Every few megabytes the disk is asked to start taking what was written,
  // so that it writes while the rest is made, and the flush before the
  // file's name waits only for the last of it.
  static constexpr std::uint64_t kFlushStep = std::uint64_t{8} << 20;

  Status writeAt(std::uint64_t offset, std::string_view bytes) {
    if (int code = file_.writeAt(offset, bytes.data(), bytes.size()); code != 0) {
      return fail("write: " + systemErrorText(code));
    }
    return written(bytes.size());
  }

  Status writeAt(std::uint64_t offset, std::span<const std::string_view> pieces, std::size_t total) {
    if (int code = file_.writeAt(offset, pieces); code != 0) return fail("write: " + systemErrorText(code));
    return written(total);
  }

  Status written(std::size_t size) {
    unflushed_ += size;
    if (unflushed_ >= kFlushStep) {
      file_.startFlushAside();
      unflushed_ = 0;
    }
    return {};
  }

  PendingFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t bufferFill_ = 0;
  std::vector<std::string_view> held_;  // in order: copies in buffer_, and pieces of data
  std::uint64_t heldStart_ = 0;         // the file offset of what is held
  std::size_t heldSize_ = 0;
  std::uint64_t unflushed_ = 0;  // bytes written since the last startFlushAside
};

std::uint16_t nameFlag(const std::string& name) { return nameIsUtf8(name) ? kFlagUtf8Name : 0; }

}  // namespace

struct ZipOutput::Pending {
  enum class Kind { kCopy, kDeflate, kDeflated, kStoredBlocks, kDirectory };
  Kind kind;
  EntryHeader header;
  const ZipInput* input = nullptr;
  const ZipInput::Entry* entry = nullptr;
  std::string_view bytes;                // kDeflate without pieces, kDeflated, kStoredBlocks
  std::unique_ptr<PieceStream> pieces;   // kDeflate
};

namespace {

// Writes one entry's header and data at the sink's position; fills in what
// only the writing tells (the compressed size, a checksum).
Status writeEntry(ZipOutput::Pending& p, ArchiveSink& sink, std::optional<Deflater>& deflater);

}  // namespace

ZipOutput::ZipOutput(PendingFile& file) : file_(file) {}
ZipOutput::~ZipOutput() = default;

Result<std::unique_ptr<ZipOutput>> ZipOutput::create(PendingFile& file) {
  return std::unique_ptr<ZipOutput>(new ZipOutput(file));
}

Status ZipOutput::copyEntry(const std::string& name, const ZipInput& input, const ZipInput::Entry& entry) {
  Pending p{Pending::Kind::kCopy, {}, &input, &entry, {}, nullptr};
  EntryHeader& h = p.header;
  h.name = name;
  h.madeBy = static_cast<std::uint16_t>(entry.madeOn << 8 | kMadeByVersion);
  h.flags = static_cast<std::uint16_t>((entry.flags & kFlagLevelBits) | nameFlag(name));
  // A stored entry (pictures often are) stays stored: its bytes are copied
  // as they lie, compressing them again would cost a second per 30 MB.
  h.method = entry.method == kMethodDeflate ? kMethodDeflate : kMethodStored;
  h.time = normalizedDosTime({entry.dosTime, entry.dosDate});
  h.crc = entry.crc;
  h.size = entry.size;
  h.compressedSize = entry.compressedSize;
  h.internalAttributes = entry.internalAttributes;
  h.externalAttributes = entry.externalAttributes;
  h.zip64Local = entry.size >= kMax32 || entry.compressedSize >= kMax32;
  pending_.push_back(std::move(p));
  return {};
}

namespace {

EntryHeader freshHeader(const std::string& name, std::uint64_t size) {
  EntryHeader h;
  h.name = name;
  h.flags = nameFlag(name);
  h.time = dosTimeOf(std::time(nullptr));
  h.size = size;
  h.zip64Local = size >= kMax32;
  return h;
}

}  // namespace

Status ZipOutput::addDeflated(const std::string& name, const std::string& bytes) {
  Pending p{Pending::Kind::kDeflate, freshHeader(name, bytes.size()), nullptr, nullptr, bytes, nullptr};
  p.header.flags |= kFlagFastLevel;
  pending_.push_back(std::move(p));
  return {};
}

Status ZipOutput::addDeflated(const std::string& name, std::unique_ptr<PieceStream> pieces) {
  const std::uint64_t size = pieces->size();
  Pending p{Pending::Kind::kDeflate, freshHeader(name, size), nullptr, nullptr, {}, std::move(pieces)};
  p.header.flags |= kFlagFastLevel;
  pending_.push_back(std::move(p));
  return {};
}

Status ZipOutput::addDeflatedText(const std::string& name, const DeflatedText& text) {
  if (!text.finished()) return fail("add " + name + ": its text is not finished");
  Pending p{Pending::Kind::kDeflated, freshHeader(name, text.size()), nullptr, nullptr, text.bytes(), nullptr};
  p.header.flags |= kFlagFastLevel;
  p.header.crc = text.crc();
  p.header.compressedSize = text.bytes().size();
  if (!p.header.zip64Local && p.header.compressedSize >= kMax32) return fail("add " + name + ": entry too large");
  pending_.push_back(std::move(p));
  return {};
}

Status ZipOutput::addStoredBlocks(const std::string& name, std::string_view bytes, std::uint32_t crc) {
  Pending p{Pending::Kind::kStoredBlocks, freshHeader(name, bytes.size()), nullptr, nullptr, bytes, nullptr};
  p.header.crc = crc;
  p.header.compressedSize = storedBlocksSize(bytes.size());
  p.header.zip64Local = p.header.zip64Local || p.header.compressedSize >= kMax32;
  pending_.push_back(std::move(p));
  return {};
}

Status ZipOutput::addDirectory(const std::string& name) {
  Pending p{Pending::Kind::kDirectory, freshHeader(name, 0), nullptr, nullptr, {}, nullptr};
  p.header.method = kMethodStored;
  p.header.externalAttributes = kNewFolderAttributes;
  pending_.push_back(std::move(p));
  return {};
}

namespace {

// The blocks of a picture go out in one write, their headers among them.
Status writeStoredBlocks(std::string_view bytes, ArchiveSink& sink) {
  const std::uint64_t blocks = std::max<std::uint64_t>(1, (bytes.size() + kStoredBlockData - 1) / kStoredBlockData);
  std::vector<std::array<char, kStoredBlockHeader>> headers(static_cast<std::size_t>(blocks));
  std::vector<std::string_view> pieces;
  pieces.reserve(2 * headers.size());
  std::uint64_t at = 0;
  for (auto& header : headers) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kStoredBlockData, bytes.size() - at));
    const bool last = at + length == bytes.size();
    header = {static_cast<char>(last ? 1 : 0), static_cast<char>(length & 0xFF), static_cast<char>(length >> 8),
              static_cast<char>(~length & 0xFF), static_cast<char>((~length >> 8) & 0xFF)};
    pieces.emplace_back(header.data(), header.size());
    pieces.push_back(bytes.substr(static_cast<std::size_t>(at), length));
    at += length;
  }
  return sink.writeGathered(pieces);
}

// Deflates what `produce` hands over, keeping count and checksum.
template <class Produce>
Status deflateInto(EntryHeader& h, Deflater& deflater, ArchiveSink& sink, Produce produce) {
  if (!deflater.ok()) return fail("add " + h.name + ": out of memory");
  deflater.restart();
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  const Deflater::Output out = [&sink](std::string_view bytes) { return sink.write(bytes); };
  IMGFILL_RETURN_IF_ERROR(produce([&](std::string_view piece) -> Status {
    crc = crc32(piece, crc);
    size += piece.size();
    return deflater.feed(piece, false, out);
  }));
  IMGFILL_RETURN_IF_ERROR(deflater.feed({}, true, out));
  if (size != h.size) return fail("add " + h.name + ": the data changed while it was written");
  h.crc = crc;
  h.compressedSize = deflater.written();
  if (!h.zip64Local && h.compressedSize >= kMax32) return fail("add " + h.name + ": entry too large");
  return {};
}

// A fault of the archive an entry is copied from: the save's error names
// the file being written, this names the one that is damaged.
Error ofInput(const ZipInput& input, Error error) {
  return input.name().empty() ? std::move(error) : wrapError("copy from " + input.name(), std::move(error));
}

// Copies a stored entry's bytes as they lie, proving their size and CRC on
// the way: the archive is written and checked in one reading of the entry.
Status copyStored(const ZipInput& input, const ZipInput::Entry& entry, ArchiveSink& sink) {
  const std::string context = "read " + entry.name;
  if (entry.method != kMethodStored) {
    return fail(ofInput(input, Error(context + ": compression method " + std::to_string(entry.method) +
                                     " not supported")));
  }
  if (entry.size != entry.compressedSize) {
    return fail(ofInput(input, Error(context + ": size differs from the directory")));
  }
  std::uint32_t crc = 0;
  Status written;
  Status copied = input.readCompressed(entry, [&](std::string_view piece) {
    crc = crc32(piece, crc);
    written = sink.write(piece);
    return written;
  });
  if (!written) return written;
  if (!copied) return fail(ofInput(input, copied.error()));
  if (crc != entry.crc) return fail(ofInput(input, Error(context + ": CRC error")));
  return {};
}

Status writeEntry(ZipOutput::Pending& p, ArchiveSink& sink, std::optional<Deflater>& deflater) {
  EntryHeader& h = p.header;
  h.offset = sink.position();
  const std::string header = localHeader(h);
  IMGFILL_RETURN_IF_ERROR(sink.write(header));
  switch (p.kind) {
    case ZipOutput::Pending::Kind::kCopy: {
      if (p.entry->method == kMethodDeflate) {
        Status written;
        Status copied = p.input->copyProving(*p.entry, [&](std::string_view piece) {
          written = sink.write(piece);
          return written;
        });
        if (!written) return written;
        return copied ? copied : fail(ofInput(*p.input, copied.error()));
      }
      return copyStored(*p.input, *p.entry, sink);
    }
    case ZipOutput::Pending::Kind::kDeflate: {
      auto made = [&](auto&& take) -> Status {
        if (!p.pieces) return take(p.bytes);
        p.pieces->rewind();
        for (std::string_view piece = p.pieces->next(); !piece.empty(); piece = p.pieces->next()) {
          if (Status taken = take(piece); !taken) return taken;
        }
        return {};
      };
      if (!deflater) deflater.emplace();
      IMGFILL_RETURN_IF_ERROR(deflateInto(h, *deflater, sink, made));
      break;
    }
    case ZipOutput::Pending::Kind::kDeflated:
      return sink.write(p.bytes);
    case ZipOutput::Pending::Kind::kStoredBlocks:
      return writeStoredBlocks(p.bytes, sink);
    case ZipOutput::Pending::Kind::kDirectory:
      return {};
  }
  // The checksum and the compressed size are known now.
  return sink.patch(h.offset, localHeader(h));
}

}  // namespace

Status ZipOutput::close() {
  ArchiveSink sink(file_);
  std::optional<Deflater> deflater;  // made for the first entry compressed here
  std::string directory;
  for (auto& p : pending_) {
    // A part's pieces are made while it is written, and making them
    // allocates: running out of memory there fails the archive like any
    // other error.
    try {
      IMGFILL_RETURN_IF_ERROR(writeEntry(p, sink, deflater));
    } catch (const std::bad_alloc&) {
      return fail("add " + p.header.name + ": out of memory");
    }
    appendCentralHeader(directory, p.header);
  }
  const std::uint64_t directoryOffset = sink.position();
  const std::uint64_t directorySize = directory.size();
  appendEnd(directory, pending_.size(), directoryOffset, directorySize);
  IMGFILL_RETURN_IF_ERROR(sink.write(directory));
  IMGFILL_RETURN_IF_ERROR(sink.flush());
  pending_.clear();
  return {};
}

}  // namespace imgfill::zip
