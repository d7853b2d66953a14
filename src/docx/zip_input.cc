#include "docx/zip_input.h"

#include <algorithm>
#include <utility>

#include <libdeflate.h>
#include <zip.h>

#include "docx/crc32.h"
#include "docx/file_io.h"
#include "platform/utf8_path.h"

namespace imgfill::docx {

namespace {

// Entries that have to be inflated are inflated in memory up to this size;
// larger ones stream through a small buffer.
constexpr std::uint64_t kWholeCheckLimit = std::uint64_t{32} << 20;

// Grows `buffer` to at least `size` bytes, uninitialised.
char* reserveScratch(std::unique_ptr<char[]>& buffer, std::size_t& capacity, std::size_t size) {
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
      if (filled_ == 1 && (header_[0] & 0x06) != 0) return false;
      if (filled_ < 5) continue;
      const unsigned len = header_[1] | (unsigned{header_[2]} << 8);
      const unsigned nlen = header_[3] | (unsigned{header_[4]} << 8);
      if ((len ^ 0xFFFFu) != nlen) return false;
      filled_ = 0;
      remaining_ = len;
      final_ = (header_[0] & 0x01) != 0;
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
  std::uint32_t remaining_ = 0;
  bool final_ = false;
  bool done_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
};

// The compressed bytes are read in pieces of this size.
constexpr std::size_t kCheckChunk = std::size_t{1} << 20;

std::string zipErrorText(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

}  // namespace

Result<std::unique_ptr<ZipInput>> ZipInput::open(std::string bytes) {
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
  std::unique_ptr<ZipInput> input(new ZipInput());
  input->owner_ = std::move(owner);

  zip_error_t error;
  zip_error_init(&error);
  // The source borrows the bytes (freep 0); they live as long as `input`.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return fail("read zip: " + zipErrorText(&error));
  input->archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (input->archive_ == nullptr) {
    zip_source_free(source);
    return fail("read zip: " + zipErrorText(&error));
  }
  zip_error_fini(&error);
  IMGFILL_RETURN_IF_ERROR(input->listEntries());
  return input;
}

Result<std::unique_ptr<ZipInput>> ZipInput::openFile(const std::filesystem::path& path) {
  std::unique_ptr<ZipInput> input(new ZipInput());
  int code = 0;
  input->archive_ = zip_open(utf8FromPath(path).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (input->archive_ == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    return fail("read zip: " + zipErrorText(&error));
  }
  IMGFILL_RETURN_IF_ERROR(input->listEntries());
  return input;
}

Status ZipInput::listEntries() {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  entries_.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        st.name == nullptr) {
      return fail(std::string("read zip: ") + zip_strerror(archive_));
    }
    Entry entry;
    entry.name = st.name;
    std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
    entry.index = st.index;
    entry.method = st.comp_method;
    entry.size = st.size;
    entry.compressedSize = st.comp_size;
    entry.crc = st.crc;
    entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
    entries_.push_back(std::move(entry));
  }
  return {};
}

ZipInput::~ZipInput() {
  if (archive_ != nullptr) zip_discard(archive_);
}

Result<std::uint64_t> ZipInput::stream(const Entry& entry, std::string* sink) const {
  zip_file_t* file = zip_fopen_index(archive_, entry.index, 0);
  if (file == nullptr) {
    return fail("read " + entry.name + ": " + zip_strerror(archive_));
  }
  std::uint64_t total = 0;
  char chunk[1 << 16];
  zip_int64_t n;
  while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) {
    total += static_cast<std::uint64_t>(n);
    if (total > entry.size) {
      zip_fclose(file);
      return fail("read " + entry.name + ": more data than the directory declares");
    }
    if (sink != nullptr) sink->append(chunk, static_cast<std::size_t>(n));
  }
  if (n < 0) {
    std::string reason = zip_error_strerror(zip_file_get_error(file));
    zip_fclose(file);
    return fail("read " + entry.name + ": " + reason);
  }
  int closed = zip_fclose(file);
  if (closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    return fail("read " + entry.name + ": " + zipErrorText(&error));
  }
  if (total != entry.size) {
    return fail("read " + entry.name + ": size differs from the directory");
  }
  return total;
}

Result<std::string> ZipInput::read(const Entry& entry) const {
  std::string out;
  // The directory's size is a hint only: a forged one must not make us
  // reserve gigabytes.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, std::uint64_t{64} << 20)));
  auto streamed = stream(entry, &out);
  if (!streamed) return fail(streamed.error());
  return out;
}

Result<bool> ZipInput::checkStoredBlocks(const Entry& entry) const {
  char* chunk = reserveScratch(compressed_, compressedCapacity_, kCheckChunk);
  zip_file_t* file = zip_fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return fail("read " + entry.name + ": " + zip_strerror(archive_));
  StoredBlockSummer summer;
  std::uint64_t got = 0;
  zip_int64_t n = 0;
  while ((n = zip_fread(file, chunk, kCheckChunk)) > 0) {
    got += static_cast<std::uint64_t>(n);
    if (!summer.feed(reinterpret_cast<const unsigned char*>(chunk), static_cast<std::size_t>(n))) {
      zip_fclose(file);
      return false;
    }
  }
  if (n < 0) {
    std::string reason = zip_error_strerror(zip_file_get_error(file));
    zip_fclose(file);
    return fail("read " + entry.name + ": " + reason);
  }
  zip_fclose(file);
  if (got != entry.compressedSize || !summer.done()) {
    return fail("read " + entry.name + ": Compressed data invalid");
  }
  if (summer.length() != entry.size) return fail("read " + entry.name + ": size differs from the directory");
  if (summer.crc() != entry.crc) return fail("read " + entry.name + ": CRC error");
  return true;
}

Status ZipInput::checkWhole(const Entry& entry) const {
  const auto compressedSize = static_cast<std::size_t>(entry.compressedSize);
  char* compressed = reserveScratch(compressed_, compressedCapacity_, compressedSize);
  zip_file_t* file = zip_fopen_index(archive_, entry.index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return fail("read " + entry.name + ": " + zip_strerror(archive_));
  std::size_t got = 0;
  zip_int64_t n = 0;
  while (got < compressedSize && (n = zip_fread(file, compressed + got, compressedSize - got)) > 0) {
    got += static_cast<std::size_t>(n);
  }
  if (n < 0) {
    std::string reason = zip_error_strerror(zip_file_get_error(file));
    zip_fclose(file);
    return fail("read " + entry.name + ": " + reason);
  }
  zip_fclose(file);
  if (got != compressedSize) return fail("read " + entry.name + ": size differs from the directory");

  if (!inflater_) {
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
  if (crc32(std::string_view(out, produced)) != entry.crc) return fail("read " + entry.name + ": CRC error");
  return {};
}

Status ZipInput::check(const Entry& entry) const {
  if (entry.method == ZIP_CM_DEFLATE) {
    auto stored = checkStoredBlocks(entry);
    if (!stored) return fail(stored.error());
    if (*stored) return {};
    if (entry.size <= kWholeCheckLimit && entry.compressedSize <= kWholeCheckLimit) return checkWhole(entry);
  }
  auto streamed = stream(entry, nullptr);
  if (!streamed) return fail(streamed.error());
  return {};
}

}  // namespace imgfill::docx
