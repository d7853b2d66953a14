/*
 * Brings file contents into memory, either whole in one buffer or piece by piece at chosen offsets
 * through a stream that stays open. Both ways refuse a directory first, then ask for the size,
 * then open, and turn a failure into the system's message.
 */
#include "docx/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace imgfill::docx {

namespace {

// `new char[n]` leaves the bytes uninitialised, unlike std::string::resize.
std::unique_ptr<char[]> uninitialised(std::size_t n) { return std::unique_ptr<char[]>(new char[n]); }

}  // namespace

FileBytes FileBytes::copyOf(std::string_view bytes) {
  FileBytes copy;
  // At least one byte is allocated, so data() is not null even for empty input.
  copy.data_ = uninitialised(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(copy.data_.get(), bytes.data(), bytes.size());
  copy.size_ = bytes.size();
  return copy;
}

Result<FileBytes> readWholeFile(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing path gives false here, and file_size below then reports the reason.
  if (std::filesystem::is_directory(path, ec)) {
    return fail(std::make_error_code(std::errc::is_a_directory).message());
  }
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());

  // The stream carries no reason for a failed open, so errno is cleared first to keep an older
  // error from being reported.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int code = errno != 0 ? errno : static_cast<int>(std::errc::io_error);
    return fail(std::generic_category().message(code));
  }
  FileBytes bytes;
  std::size_t capacity = static_cast<std::size_t>(size);
  bytes.data_ = uninitialised(capacity == 0 ? 1 : capacity);
  in.read(bytes.data_.get(), static_cast<std::streamsize>(size));
  bytes.size_ = static_cast<std::size_t>(in.gcount());
  if (bytes.size_ != size) return fail("short read: the file changed while it was read");

  // A file that grew meanwhile: take it all, as the caller asked for it whole.
  char more[65536];
  // The last, partial block sets the fail state yet still has bytes to keep, hence the test of
  // gcount.
  while (in.read(more, sizeof more) || in.gcount() > 0) {
    auto n = static_cast<std::size_t>(in.gcount());
    if (bytes.size_ + n > capacity) {
      // Doubling keeps repeated copying cheap; the other operand covers a capacity of 0 or a block
      // larger than the doubled buffer.
      capacity = std::max(capacity * 2, bytes.size_ + n);
      auto grown = uninitialised(capacity);
      std::memcpy(grown.get(), bytes.data_.get(), bytes.size_);
      bytes.data_ = std::move(grown);
    }
    std::memcpy(bytes.data_.get() + bytes.size_, more, n);
    bytes.size_ += n;
  }
  if (in.bad()) return fail(std::make_error_code(std::errc::io_error).message());
  return bytes;
}

Result<std::unique_ptr<FileReader>> FileReader::open(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return fail(std::make_error_code(std::errc::is_a_directory).message());
  }
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  std::unique_ptr<FileReader> reader(new FileReader());
  errno = 0;
  reader->in_.open(path, std::ios::binary);
  if (!reader->in_) {
    int code = errno != 0 ? errno : static_cast<int>(std::errc::io_error);
    return fail(std::generic_category().message(code));
  }
  reader->size_ = size;
  return reader;
}

// Returns fewer bytes than asked, possibly 0, when the file ends first. Calls share one stream
// position, so they must not overlap.
Result<std::size_t> FileReader::readAt(std::uint64_t offset, char* buffer, std::size_t size) {
  // An earlier read that reached the end leaves the stream failed, and seeking would then fail
  // too.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  if (!in_) return fail(std::make_error_code(std::errc::io_error).message());
  in_.read(buffer, static_cast<std::streamsize>(size));
  if (in_.bad()) return fail(std::make_error_code(std::errc::io_error).message());
  return static_cast<std::size_t>(in_.gcount());
}

}  // namespace imgfill::docx
