#include "zip/zip_input.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "zip/crc32.h"
#include "zip/entry_proof.h"
#include "zip/zip_format.h"
#include "platform/utf8_path.h"

namespace imgfill::zip {

using namespace format;  // NOLINT: the format's names read best unqualified here

// Where the archive's bytes come from.
class ZipInput::Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `n` bytes at `offset`; fewer only at the end.
  virtual Result<std::size_t> readAt(std::uint64_t offset, char* out, std::size_t n) = 0;
  // The bytes [offset, offset + n) where they lie, for a source in memory;
  // null for one that has to be read.
  virtual const char* view(std::uint64_t /*offset*/, std::size_t /*n*/) const { return nullptr; }
  // Lets go of the file the bytes are read from, if any.
  virtual void close() {}
};

class ZipInput::MemorySource : public ZipInput::Source {
 public:
  MemorySource(std::shared_ptr<const void> owner, std::string_view bytes) : owner_(std::move(owner)), bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> readAt(std::uint64_t offset, char* out, std::size_t n) override {
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t count = std::min<std::uint64_t>(n, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, count);
    return count;
  }
  const char* view(std::uint64_t offset, std::size_t n) const override {
    if (offset > bytes_.size() || n > bytes_.size() - offset) return nullptr;
    return bytes_.data() + offset;
  }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view bytes_;
};

class ZipInput::FileSource : public ZipInput::Source {
 public:
  explicit FileSource(std::unique_ptr<FileReader> file) : size_(file->size()), file_(std::move(file)) {}
  std::uint64_t size() const override { return size_; }
  void close() override { file_.reset(); }
  Result<std::size_t> readAt(std::uint64_t offset, char* out, std::size_t n) override {
    if (file_ == nullptr) return fail("read: the document's file was closed");
    std::size_t done = 0;
    while (done < n) {
      IMGFILL_ASSIGN_OR_RETURN(std::size_t got, file_->readAt(offset + done, out + done, n - done));
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  std::uint64_t size_;
  std::unique_ptr<FileReader> file_;
};

namespace {

// Compressed bytes are read in pieces of this size.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// Deflate cannot expand data by more than this factor (a run of 258 bytes
// in one bit, less the block overhead): a larger declared size is a lie.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// Grows `buffer` to at least `size` bytes, uninitialised.
char* reserveScratch(std::unique_ptr<char[]>& buffer, std::size_t& capacity, std::size_t size) {
  if (capacity < size || !buffer) {
    capacity = std::max<std::size_t>(size, 1);
    buffer.reset(new char[capacity]);
  }
  return buffer.get();
}

std::string withSlashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

const unsigned char* bytesOf(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

// The values of a local header's Zip64 field, in its order, for the sizes
// that defer to it; false when it lacks one of them.
bool readZip64Sizes(const unsigned char* extra, std::size_t length, std::uint64_t& size,
                    std::uint64_t& compressed) {
  for (std::size_t x = 0; x + 4 <= length;) {
    const std::size_t fieldLength = get16(extra + x + 2);
    if (x + 4 + fieldLength > length) break;
    if (get16(extra + x) == kZip64ExtraId) {
      const unsigned char* field = extra + x + 4;
      std::size_t left = fieldLength;
      for (std::uint64_t* value : {&size, &compressed}) {
        if (*value != kMax32) continue;
        if (left < 8) return false;
        *value = get64(field);
        field += 8;
        left -= 8;
      }
      return true;
    }
    x += 4 + fieldLength;
  }
  return false;
}

// A fault of the archive as a whole.
tl::unexpected<Error> archiveError(std::string_view reason) { return fail("read zip: " + std::string(reason)); }

// A field of the end record agrees with the Zip64 end record's when it
// holds the same value, cut to its width, or is all ones ("see the Zip64
// record").
bool agrees(std::uint64_t field, std::uint64_t zip64Value, std::uint64_t allOnes) {
  return field == allOnes || field == (zip64Value & allOnes);
}

}  // namespace

ZipInput::ZipInput(std::unique_ptr<Source> source) : source_(std::move(source)) {}
void ZipInput::closeFile() { source_->close(); }

ZipInput::~ZipInput() = default;

Result<std::unique_ptr<ZipInput>> ZipInput::open(std::string bytes) {
  auto held = std::make_shared<const std::string>(std::move(bytes));
  std::string_view view(*held);
  return openSource(std::make_unique<MemorySource>(std::move(held), view));
}

Result<std::unique_ptr<ZipInput>> ZipInput::open(FileBytes bytes) {
  auto held = std::make_shared<const FileBytes>(std::move(bytes));
  std::string_view view = held->view();
  return openSource(std::make_unique<MemorySource>(std::move(held), view));
}

Result<std::unique_ptr<ZipInput>> ZipInput::open(std::unique_ptr<FileReader> file) {
  std::string name = utf8FromPath(file->path());
  std::unique_ptr<ZipInput> input(new ZipInput(std::make_unique<FileSource>(std::move(file))));
  input->name_ = std::move(name);
  IMGFILL_RETURN_IF_ERROR(input->readDirectory());
  return input;
}

Result<std::unique_ptr<ZipInput>> ZipInput::openFile(const std::filesystem::path& path) {
  IMGFILL_ASSIGN_OR_RETURN(auto file, FileReader::open(path));
  return open(std::move(file));
}

Result<std::unique_ptr<ZipInput>> ZipInput::openSource(std::unique_ptr<Source> source) {
  std::unique_ptr<ZipInput> input(new ZipInput(std::move(source)));
  IMGFILL_RETURN_IF_ERROR(input->readDirectory());
  return input;
}

Result<bool> ZipInput::describesDirectory(std::string_view tail, std::uint64_t tailStart, std::size_t at) const {
  const unsigned char* e = bytesOf(tail.data()) + at;
  std::uint64_t count = get16(e + 10);
  std::uint64_t size = get32(e + 12);
  std::uint64_t offset = get32(e + 16);
  std::uint64_t limit = tailStart + at;
  auto readBytes = [&](std::uint64_t from, char* out, std::size_t n) -> Result<bool> {
    if (from > source_->size() || n > source_->size() - from) return false;
    IMGFILL_ASSIGN_OR_RETURN_CTX(std::size_t got, source_->readAt(from, out, n), "read zip");
    return got == n;
  };
  if (at >= kZip64LocatorSize && get32(e - kZip64LocatorSize) == kZip64LocatorSignature) {
    const std::uint64_t recordOffset = get64(e - kZip64LocatorSize + 8);
    char record[kZip64EndSize];
    IMGFILL_ASSIGN_OR_RETURN(bool read, readBytes(recordOffset, record, sizeof record));
    if (read && get32(bytesOf(record)) == kZip64EndSignature) {
      count = get64(bytesOf(record) + 32);
      size = get64(bytesOf(record) + 40);
      offset = get64(bytesOf(record) + 48);
      limit = recordOffset;
    }
  }
  if (count == 0 || offset > limit || size > limit - offset) return false;
  char signature[4];
  IMGFILL_ASSIGN_OR_RETURN(bool read, readBytes(offset, signature, sizeof signature));
  return read && get32(bytesOf(signature)) == kCentralHeaderSignature;
}

Status ZipInput::refuseEarlierEndRecords(std::string_view tail, std::uint64_t tailStart, std::size_t taken) const {
  // Searched forwards: find() looks for the first byte with memchr, which
  // takes 64 KiB of pictures in microseconds.
  const std::string_view signature("PK\x05\x06", 4);
  for (std::size_t at = tail.find(signature); at < taken; at = tail.find(signature, at + 1)) {
    IMGFILL_ASSIGN_OR_RETURN(bool describes, describesDirectory(tail, tailStart, at));
    if (describes) return archiveError("more than one end record describes a central directory");
  }
  return {};
}

Status ZipInput::readDirectory() {
  const std::uint64_t fileSize = source_->size();
  // No document is empty.
  if (fileSize == 0) return archiveError("empty file");
  if (fileSize < kEndSize) return archiveError("not a ZIP archive");

  // The end record stands in the last 22 bytes, or before a comment of up
  // to 65,535 bytes; a Zip64 locator may stand right before it.
  const auto tailSize = static_cast<std::size_t>(
      std::min<std::uint64_t>(fileSize, kMax16 + kEndSize + kZip64LocatorSize));
  const std::uint64_t tailStart = fileSize - tailSize;
  std::string tail(tailSize, '\0');
  IMGFILL_ASSIGN_OR_RETURN_CTX(std::size_t got, source_->readAt(tailStart, tail.data(), tailSize), "read zip");
  if (got != tailSize) return archiveError("the file changed while it was read");
  const unsigned char* t = bytesOf(tail.data());
  std::size_t end = tailSize - kEndSize;
  for (;; --end) {
    if (get32(t + end) == kEndSignature && end + kEndSize + get16(t + end + 20) <= tailSize) break;
    if (end == 0) return archiveError("not a ZIP archive");
  }
  IMGFILL_RETURN_IF_ERROR(refuseEarlierEndRecords(tail, tailStart, end));
  const unsigned char* e = t + end;
  if (get16(e + 4) != 0 || get16(e + 6) != 0 || get16(e + 8) != get16(e + 10)) {
    return archiveError("archives on several disks are not supported");
  }
  std::uint64_t count = get16(e + 10);
  std::uint64_t directorySize = get32(e + 12);
  std::uint64_t directoryOffset = get32(e + 16);
  std::uint64_t directoryLimit = tailStart + end;

  if (end >= kZip64LocatorSize && get32(t + end - kZip64LocatorSize) == kZip64LocatorSignature) {
    const unsigned char* locator = t + end - kZip64LocatorSize;
    // The disk that holds the record, and the number of disks (0 from some
    // writers for a single file).
    if (get32(locator + 4) != 0 || get32(locator + 16) > 1) {
      return archiveError("archives on several disks are not supported");
    }
    const std::uint64_t recordOffset = get64(locator + 8);
    char record[kZip64EndSize];
    if (fileSize < kZip64EndSize || recordOffset > fileSize - kZip64EndSize) {
      return archiveError("Zip64 end record missing");
    }
    IMGFILL_ASSIGN_OR_RETURN_CTX(std::size_t n, source_->readAt(recordOffset, record, sizeof record), "read zip");
    const unsigned char* r = bytesOf(record);
    if (n != sizeof record || get32(r) != kZip64EndSignature) return archiveError("Zip64 end record missing");
    if (get32(r + 16) != 0 || get32(r + 20) != 0 || get64(r + 24) != get64(r + 32)) {
      return archiveError("archives on several disks are not supported");
    }
    // Two records that disagree describe two archives: a reader that takes
    // the other one finds other entries.
    if (!agrees(count, get64(r + 32), kMax16) || !agrees(directorySize, get64(r + 40), kMax32) ||
        !agrees(directoryOffset, get64(r + 48), kMax32)) {
      return archiveError("Zip64 end record disagrees with the end record");
    }
    count = get64(r + 32);
    directorySize = get64(r + 40);
    directoryOffset = get64(r + 48);
    directoryLimit = recordOffset;
  }
  if (directoryOffset > directoryLimit || directorySize > directoryLimit - directoryOffset) {
    return archiveError("central directory beyond the end of the archive");
  }
  if (count > directorySize / kCentralHeaderSize) return archiveError("central directory damaged");

  std::string directory(static_cast<std::size_t>(directorySize), '\0');
  IMGFILL_ASSIGN_OR_RETURN_CTX(std::size_t read, source_->readAt(directoryOffset, directory.data(), directory.size()),
                               "read zip");
  if (read != directory.size()) return archiveError("the file changed while it was read");

  entries_.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  std::uint64_t inflated = 0;  // the declared sizes so far
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* p = bytesOf(directory.data()) + at;
    if (directory.size() - at < kCentralHeaderSize || get32(p) != kCentralHeaderSignature) {
      return archiveError("central directory damaged");
    }
    const std::size_t nameLength = get16(p + 28);
    const std::size_t extraLength = get16(p + 30);
    const std::size_t commentLength = get16(p + 32);
    if (directory.size() - at - kCentralHeaderSize < nameLength + extraLength + commentLength) {
      return archiveError("central directory damaged");
    }
    Entry entry;
    entry.index = i;
    entry.madeOn = static_cast<std::uint8_t>(get16(p + 4) >> 8);
    entry.flags = get16(p + 8);
    entry.method = get16(p + 10);
    entry.dosTime = get16(p + 12);
    entry.dosDate = get16(p + 14);
    entry.crc = get32(p + 16);
    entry.compressedSize = get32(p + 20);
    entry.size = get32(p + 24);
    std::uint32_t firstDisk = get16(p + 34);
    entry.internalAttributes = get16(p + 36);
    entry.externalAttributes = get32(p + 38);
    entry.localHeaderOffset = get32(p + 42);
    entry.name = withSlashes(std::string(reinterpret_cast<const char*>(p) + kCentralHeaderSize, nameLength));
    // Readers that stop a name at its NUL see another name than ours.
    if (entry.name.find('\0') != std::string::npos) return archiveError("entry name holds a NUL byte");

    // The Zip64 field holds, in this order, whichever of the values did not
    // fit their field.
    const unsigned char* extra = p + kCentralHeaderSize + nameLength;
    std::size_t x = 0;
    while (x + 4 <= extraLength) {
      const std::uint16_t id = get16(extra + x);
      const std::size_t length = get16(extra + x + 2);
      // A field that runs past the others hides what follows it.
      if (x + 4 + length > extraLength) return archiveError("central directory damaged");
      if (id == kZip64ExtraId) {
        const unsigned char* field = extra + x + 4;
        std::size_t left = length;
        auto take = [&](std::uint64_t& value) {
          if (value != kMax32) return true;
          if (left < 8) return false;
          value = get64(field);
          field += 8;
          left -= 8;
          return true;
        };
        if (!take(entry.size) || !take(entry.compressedSize) || !take(entry.localHeaderOffset)) {
          return archiveError("central directory damaged");
        }
        if (firstDisk == kMax16 && left >= 4) firstDisk = get32(field);
      }
      x += 4 + length;
    }
    // Fewer bytes than a field's header: padding, zeros as aligning tools
    // write them; other readers refuse anything else there.
    for (; x < extraLength; ++x) {
      if (extra[x] != 0) return archiveError("central directory damaged");
    }
    if (firstDisk != 0) return archiveError("archives on several disks are not supported");
    if ((entry.flags & kFlagEncrypted) != 0) {
      return fail("read " + entry.name + ": encrypted entries are not supported");
    }
    if (entry.size > kMaxArchiveInflatedBytes - inflated) {
      return archiveError("entries larger than " + std::to_string(kMaxArchiveInflatedBytes >> 30) +
                          " GiB in all once inflated");
    }
    inflated += entry.size;
    entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
    entries_.push_back(std::move(entry));
    at += kCentralHeaderSize + nameLength + extraLength + commentLength;
  }
  // Central headers beyond the count, within the directory's size or
  // between it and the end record: entries that other readers may find and
  // we would drop.
  if (directory.size() - at >= 4 && get32(bytesOf(directory.data()) + at) == kCentralHeaderSignature) {
    return archiveError("central directory holds more entries than the end record counts");
  }
  // Writers size the directory exactly; bytes left over are read as
  // something else by other readers.
  if (at != directory.size()) return archiveError("central directory damaged");
  if (directoryLimit - (directoryOffset + directorySize) >= 4) {
    char next[4];
    IMGFILL_ASSIGN_OR_RETURN_CTX(std::size_t n, source_->readAt(directoryOffset + directorySize, next, sizeof next),
                                 "read zip");
    if (n == sizeof next && get32(bytesOf(next)) == kCentralHeaderSignature) {
      return archiveError("central directory holds more entries than the end record counts");
    }
  }
  directoryOffset_ = directoryOffset;
  dataOffsets_.assign(entries_.size(), 0);
  proven_.assign(entries_.size(), false);
  return readLocalHeaders();
}

// The bytes [offset, offset + n) of the archive, from memory where it is
// held, or else through a window of the file that is refilled as the reads
// move on: local headers are read in the order they lie, and when the next
// one is near (`ahead` bytes further) a read of 64 KiB serves it and the
// ones after, so that the small entries of a package cost one read for
// many, while the data of a large entry between two headers is not read at
// all. Shorter at the end of the file.
class ZipInput::Window {
 public:
  explicit Window(Source& source) : source_(source) {}

  Result<std::string_view> bytesAt(std::uint64_t offset, std::size_t n, std::uint64_t ahead = 0) {
    if (offset >= source_.size()) return std::string_view();
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, source_.size() - offset));
    if (const char* held = source_.view(offset, n); held != nullptr) return std::string_view(held, n);
    if (offset < start_ || offset + n > start_ + size_) {
      const std::size_t wanted = std::max(n, ahead <= kNear ? kWindowSize : kHeaderReserve);
      // Grown, never cleared: only the bytes read are looked at.
      if (wanted > capacity_) {
        bytes_.reset(new char[wanted]);
        capacity_ = wanted;
      }
      size_ = 0;  // what the buffer held is gone, also when the read fails
      IMGFILL_ASSIGN_OR_RETURN(size_, source_.readAt(offset, bytes_.get(), wanted));
      start_ = offset;
      n = std::min(n, size_);
    }
    return std::string_view(bytes_.get() + (offset - start_), n);
  }

 private:
  static constexpr std::size_t kWindowSize = std::size_t{64} << 10;
  // Room for a local header with a name of ordinary length: what is read
  // when the next header is not near.
  static constexpr std::size_t kHeaderReserve = 1024;
  static constexpr std::uint64_t kNear = std::uint64_t{8} << 10;
  Source& source_;
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;  // bytes held, from file offset start_
  std::uint64_t start_ = 0;
};

Result<std::uint64_t> ZipInput::readLocalHeader(const Entry& entry, Window& window, std::uint64_t ahead) const {
  const std::string context = "read " + entry.name;
  IMGFILL_ASSIGN_OR_RETURN_CTX(std::string_view fixed, window.bytesAt(entry.localHeaderOffset, kLocalHeaderSize, ahead),
                               context);
  const unsigned char* h = bytesOf(fixed.data());
  if (fixed.size() != kLocalHeaderSize || get32(h) != kLocalHeaderSignature) {
    return fail(context + ": local header missing");
  }
  const std::uint16_t flags = get16(h + 6);
  const std::uint16_t method = get16(h + 8);
  const std::uint32_t crc = get32(h + 14);
  const std::uint32_t compressed = get32(h + 18);
  const std::uint32_t size = get32(h + 22);
  const std::size_t nameLength = get16(h + 26);
  const std::size_t extraLength = get16(h + 28);
  IMGFILL_ASSIGN_OR_RETURN_CTX(std::string_view name,
                               window.bytesAt(entry.localHeaderOffset + kLocalHeaderSize, nameLength), context);
  bool agrees = name.size() == nameLength && withSlashes(std::string(name)) == entry.name && method == entry.method;
  // The local header repeats the checksum and the sizes, or defers the
  // sizes to its Zip64 field, which must repeat them in turn: a reader that
  // goes by local headers would take other bytes. Before a data descriptor
  // it may leave all three zero instead.
  std::uint64_t localSize = size;
  std::uint64_t localCompressed = compressed;
  if (agrees && (size == kMax32 || compressed == kMax32)) {
    IMGFILL_ASSIGN_OR_RETURN_CTX(std::string_view extra,
                                 window.bytesAt(entry.localHeaderOffset + kLocalHeaderSize + nameLength, extraLength),
                                 context);
    agrees = extra.size() == extraLength &&
             readZip64Sizes(bytesOf(extra.data()), extra.size(), localSize, localCompressed);
  }
  const bool repeated = crc == entry.crc && localCompressed == entry.compressedSize && localSize == entry.size;
  const bool deferred = (flags & 0x0008) != 0 && crc == 0 && localCompressed == 0 && localSize == 0;
  agrees = agrees && (repeated || deferred);
  if (!agrees) return fail(context + ": local header does not match the central directory");
  const std::uint64_t data = entry.localHeaderOffset + kLocalHeaderSize + nameLength + extraLength;
  if (data > directoryOffset_ || entry.compressedSize > directoryOffset_ - data) {
    return fail(context + ": data runs into the central directory");
  }
  return data;
}

Status ZipInput::readLocalHeaders() {
  std::vector<const Entry*> byOffset;
  byOffset.reserve(entries_.size());
  for (const auto& entry : entries_) byOffset.push_back(&entry);
  std::sort(byOffset.begin(), byOffset.end(), [](const Entry* a, const Entry* b) {
    return a->localHeaderOffset != b->localHeaderOffset ? a->localHeaderOffset < b->localHeaderOffset
                                                        : a->index < b->index;
  });
  Window window(*source_);
  for (std::size_t i = 0; i < byOffset.size(); ++i) {
    const Entry& entry = *byOffset[i];
    const Entry* next = i + 1 < byOffset.size() ? byOffset[i + 1] : nullptr;
    const std::uint64_t ahead = next != nullptr ? next->localHeaderOffset - entry.localHeaderOffset : 0;
    IMGFILL_ASSIGN_OR_RETURN(dataOffsets_[entry.index], readLocalHeader(entry, window, ahead));
    // Records in offset order, each ending before the next begins: no byte
    // of the archive is read as two entries (a few kilobytes that inflate
    // as a thousand entries).
    if (next != nullptr && next->localHeaderOffset < dataOffsets_[entry.index] + entry.compressedSize) {
      return fail("read " + next->name + ": overlaps the data of " + entry.name);
    }
  }
  return {};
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

Status ZipInput::checkMethod(const Entry& entry) const {
  if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
    return fail("read " + entry.name + ": compression method " + std::to_string(entry.method) + " not supported");
  }
  if (entry.method == kMethodStored && entry.size != entry.compressedSize) {
    return fail("read " + entry.name + ": size differs from the directory");
  }
  if (entry.method == kMethodDeflate && entry.size / kMaxDeflateRatio > entry.compressedSize) {
    return fail("read " + entry.name + ": size larger than its compressed data can hold");
  }
  return {};
}

Status ZipInput::readCompressed(const Entry& entry, const std::function<Status(std::string_view)>& sink) const {
  std::uint64_t offset = dataOffsets_[entry.index];
  std::uint64_t left = entry.compressedSize;
  if (const char* whole = source_->view(offset, static_cast<std::size_t>(left)); whole != nullptr) {
    return left == 0 ? Status{} : sink(std::string_view(whole, static_cast<std::size_t>(left)));
  }
  char* chunk = reserveScratch(compressed_, compressedCapacity_, kReadChunk);
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadChunk));
    IMGFILL_ASSIGN_OR_RETURN_CTX(std::size_t got, source_->readAt(offset, chunk, want), "read " + entry.name);
    if (got != want) return fail("read " + entry.name + ": the file ends within the entry");
    IMGFILL_RETURN_IF_ERROR(sink(std::string_view(chunk, got)));
    offset += got;
    left -= got;
  }
  return {};
}

Status ZipInput::stream(const Entry& entry, const std::function<void(std::string_view)>* sink) const {
  IMGFILL_RETURN_IF_ERROR(checkMethod(entry));
  if (entry.method == kMethodDeflate) {
    InflateCheck inflating(entry, sink);
    IMGFILL_RETURN_IF_ERROR(readCompressed(entry, [&](std::string_view piece) { return inflating.feed(piece); }));
    return inflating.finish();
  }
  std::uint32_t crc = 0;
  IMGFILL_RETURN_IF_ERROR(readCompressed(entry, [&](std::string_view piece) -> Status {
    crc = crc32(piece, crc);
    if (sink != nullptr) (*sink)(piece);
    return {};
  }));
  if (crc != entry.crc) return fail("read " + entry.name + ": CRC error");
  return {};
}

Status ZipInput::copyProving(const Entry& entry, const std::function<Status(std::string_view)>& sink) const {
  if (proven(entry)) return readCompressed(entry, sink);
  IMGFILL_RETURN_IF_ERROR(checkMethod(entry));
  // A Deflate stream that begins with a stored block is summed as stored
  // blocks; any other is inflated alongside. One that mixes the two is
  // proven once it is copied, by reading it again.
  enum class Proof { kUndecided, kStoredBlocks, kInflating, kAfterwards } proof = Proof::kUndecided;
  if (entry.method == kMethodStored) proof = Proof::kAfterwards;
  StoredBlockSummer summer;
  InflateCheck inflating(entry, nullptr);
  auto copy = [&](std::string_view piece) -> Status {
    if (proof == Proof::kUndecided && !piece.empty()) {
      proof = (static_cast<unsigned char>(piece[0]) & 0x06) == 0 ? Proof::kStoredBlocks : Proof::kInflating;
    }
    if (proof == Proof::kStoredBlocks && !summer.feed(bytesOf(piece.data()), piece.size())) proof = Proof::kAfterwards;
    if (proof == Proof::kInflating) {
      if (Status fed = inflating.feed(piece); !fed) return fed;
    }
    return sink(piece);
  };
  IMGFILL_RETURN_IF_ERROR(readCompressed(entry, copy));
  switch (proof) {
    case Proof::kStoredBlocks:
      if (!summer.done()) return fail("read " + entry.name + ": compressed data ends early");
      if (summer.length() != entry.size) return fail("read " + entry.name + ": size differs from the directory");
      if (summer.crc() != entry.crc) return fail("read " + entry.name + ": CRC error");
      break;
    case Proof::kInflating:
      IMGFILL_RETURN_IF_ERROR(inflating.finish());
      break;
    case Proof::kUndecided:
    case Proof::kAfterwards:
      return check(entry);
  }
  markProven(entry);
  return {};
}

Status ZipInput::readInPieces(const Entry& entry, const std::function<void(std::string_view)>& sink) const {
  IMGFILL_RETURN_IF_ERROR(checkPartSize(entry));
  IMGFILL_RETURN_IF_ERROR(stream(entry, &sink));
  markProven(entry);
  return {};
}

Result<std::string> ZipInput::read(const Entry& entry) const {
  IMGFILL_RETURN_IF_ERROR(checkPartSize(entry));
  std::string out;
  out.resize(static_cast<std::size_t>(entry.size));
  // The stream is held to the declared size before a byte is handed on, so
  // the pieces always fit.
  std::size_t filled = 0;
  const std::function<void(std::string_view)> into = [&](std::string_view piece) {
    std::memcpy(out.data() + filled, piece.data(), piece.size());
    filled += piece.size();
  };
  IMGFILL_RETURN_IF_ERROR(stream(entry, &into));
  markProven(entry);
  return out;
}

bool ZipInput::proven(const Entry& entry) const { return entry.index < proven_.size() && proven_[entry.index]; }

void ZipInput::markProven(const Entry& entry) const {
  if (entry.index < proven_.size()) proven_[entry.index] = true;
}

Result<bool> ZipInput::checkStoredBlocks(const Entry& entry) const {
  StoredBlockSummer summer;
  bool stored = true;
  Status walked = readCompressed(entry, [&](std::string_view piece) -> Status {
    if (summer.feed(bytesOf(piece.data()), piece.size())) return {};
    stored = false;
    return fail("not stored blocks");  // stops the reading: the entry is inflated instead
  });
  if (!stored) return false;
  IMGFILL_RETURN_IF_ERROR(walked);
  if (!summer.done()) return fail("read " + entry.name + ": compressed data ends early");
  if (summer.length() != entry.size) return fail("read " + entry.name + ": size differs from the directory");
  if (summer.crc() != entry.crc) return fail("read " + entry.name + ": CRC error");
  return true;
}

Status ZipInput::check(const Entry& entry) const {
  IMGFILL_RETURN_IF_ERROR(checkMethod(entry));
  if (entry.method == kMethodDeflate) {
    IMGFILL_ASSIGN_OR_RETURN(bool stored, checkStoredBlocks(entry));
    if (stored) {
      markProven(entry);
      return {};
    }
  }
  IMGFILL_RETURN_IF_ERROR(stream(entry, nullptr));
  markProven(entry);
  return {};
}

}  // namespace imgfill::zip
