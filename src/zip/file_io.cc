#include "zip/file_io.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/input_file.h"
#include "platform/memory_reuse.h"
#include "platform/system_error_text.h"

namespace imgfill::zip {

namespace {

// `new char[n]` leaves the bytes uninitialised, unlike std::string::resize.
std::unique_ptr<char[]> uninitialised(std::size_t n) { return std::unique_ptr<char[]>(new char[n]); }

// Opens the file at `path` for reading; its size. A folder fails with the
// system's "Is a directory", also where the system opens folders as files.
Result<std::uint64_t> openFile(InputFile& in, const std::filesystem::path& path) {
  const std::error_code isDirectory = std::make_error_code(std::errc::is_a_directory);
  if (int code = in.open(path); code != 0) {
    // Some systems refuse to open a folder at all; the reason is the same.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail(systemErrorText(isDirectory));
    return fail(systemErrorText(code));
  }
  FileStamp stamp;
  if (int code = in.stamp(&stamp); code != 0) return fail(systemErrorText(code));
  if (stamp.directory) return fail(systemErrorText(isDirectory));
  return stamp.size;
}

}  // namespace

FileBytes FileBytes::copyOf(std::string_view bytes) {
  FileBytes copy;
  copy.data_ = uninitialised(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(copy.data_.get(), bytes.data(), bytes.size());
  copy.size_ = bytes.size();
  return copy;
}

Result<FileBytes> readWholeFile(const std::filesystem::path& path) {
  InputFile in;
  IMGFILL_ASSIGN_OR_RETURN(const std::uint64_t size, openFile(in, path));

  FileBytes bytes;
  std::size_t capacity = static_cast<std::size_t>(size);
  bytes.data_ = uninitialised(capacity == 0 ? 1 : capacity);
  populateForWriting(bytes.data_.get(), capacity);
  while (bytes.size_ < capacity) {
    std::size_t got = 0;
    if (int code = in.read(bytes.data_.get() + bytes.size_, capacity - bytes.size_, &got); code != 0) {
      return fail(systemErrorText(code));
    }
    if (got == 0) break;
    bytes.size_ += got;
  }
  if (bytes.size_ != size) return fail("short read: the file changed while it was read");

  // A file that grew meanwhile: take it all, as the caller asked for it whole.
  char more[65536];
  for (;;) {
    std::size_t n = 0;
    if (int code = in.read(more, sizeof more, &n); code != 0) return fail(systemErrorText(code));
    if (n == 0) break;
    if (bytes.size_ + n > capacity) {
      capacity = std::max(capacity * 2, bytes.size_ + n);
      auto grown = uninitialised(capacity);
      std::memcpy(grown.get(), bytes.data_.get(), bytes.size_);
      bytes.data_ = std::move(grown);
    }
    std::memcpy(bytes.data_.get() + bytes.size_, more, n);
    bytes.size_ += n;
  }
  return bytes;
}

Result<std::unique_ptr<FileReader>> FileReader::open(const std::filesystem::path& path) {
  std::unique_ptr<FileReader> reader(new FileReader());
  IMGFILL_ASSIGN_OR_RETURN(reader->size_, openFile(reader->in_, path));
  reader->path_ = path;
  return reader;
}

Result<std::size_t> FileReader::readAt(std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t got = 0;
  if (int code = in_.readAt(offset, buffer, size, &got); code != 0) return fail(systemErrorText(code));
  return got;
}

}  // namespace imgfill::zip
