// A ZIP archive to read from: bytes held in memory (the archive keeps them
// for its whole life, so entries can be read, checked or copied compressed
// at any time without touching the file system again), or a file read entry
// by entry. Not thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "docx/file_io.h"

struct zip;
struct zip_error;
struct zip_source;
struct libdeflate_decompressor;

namespace imgfill::docx {

// No real document has an XML part anywhere near this size once inflated;
// a package that claims one is a zip bomb.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{256} << 20;

class ZipInput {
 public:
  struct Entry {
    std::string name;        // backslashes turned into forward slashes
    std::uint64_t index;     // libzip's index of the entry
    std::uint16_t method;    // ZIP compression method (0 stored, 8 deflate)
    std::uint64_t size;      // uncompressed size
    std::uint64_t compressedSize;
    std::uint32_t crc;       // CRC-32 of the uncompressed bytes
    bool isDirectory;        // name ends with "/"
  };

  // Fails on anything libzip refuses: no ZIP, truncated, inconsistent.
  static Result<std::unique_ptr<ZipInput>> open(std::string bytes);
  static Result<std::unique_ptr<ZipInput>> open(FileBytes bytes);

  // The same, over a file kept open as long as the archive: entries are
  // read from it where they lie, through a small window, when they are
  // needed; the file is never held whole.
  static Result<std::unique_ptr<ZipInput>> open(std::unique_ptr<FileReader> file);

  // The same, reading the file at `path` entry by entry as needed instead
  // of holding it in memory. The file stays open as long as the object.
  static Result<std::unique_ptr<ZipInput>> openFile(const std::filesystem::path& path);

  ~ZipInput();
  ZipInput(const ZipInput&) = delete;
  ZipInput& operator=(const ZipInput&) = delete;

  // In the order of the archive's central directory.
  const std::vector<Entry>& entries() const { return entries_; }

  // The entry's decompressed bytes; fails on a bad CRC or broken data, and
  // with "read NAME: part larger than 256 MiB once inflated" beyond
  // kMaxPartBytes, before anything is inflated.
  Result<std::string> read(const Entry& entry) const;

  // True once read() or check() has succeeded on the entry: its bytes are
  // known to inflate to its size and CRC.
  bool proven(const Entry& entry) const;
  // The same bytes handed to `sink` piece by piece, never held whole; the
  // same checks and the same cap.
  Status readInPieces(const Entry& entry, const std::function<void(std::string_view)>& sink) const;

  // Inflates the entry and proves its size and CRC, without keeping its
  // content. A Deflate entry of stored blocks is summed as it is read; one
  // of moderate size is inflated in memory; any other streams through a
  // small buffer.
  Status check(const Entry& entry) const;

  // For the writer, which copies entries out of this archive.
  ::zip* handle() const { return archive_; }

 private:
  ZipInput() = default;
  Status listEntries();
  Result<std::uint64_t> stream(const Entry& entry, const std::function<void(std::string_view)>* sink) const;
  Status checkPartSize(const Entry& entry) const;
  // True when the entry is made of stored blocks and passed; false when it
  // has to be inflated.
  Result<bool> checkStoredBlocks(const Entry& entry) const;
  Status checkWhole(const Entry& entry) const;
  // `owner` keeps `bytes` alive as long as the archive.
  static Result<std::unique_ptr<ZipInput>> openHeld(std::shared_ptr<const void> owner,
                                                    std::string_view bytes);
  // Opens the archive that `source` reads into `input`; `error` was set up
  // by the caller and is finished here. Frees `source` on failure.
  static Result<std::unique_ptr<ZipInput>> openSource(std::unique_ptr<ZipInput> input, ::zip_source* source,
                                                      ::zip_error& error);

  void markProven(const Entry& entry) const;

  std::shared_ptr<const void> owner_;
  ::zip* archive_ = nullptr;
  std::vector<Entry> entries_;
  mutable std::vector<bool> proven_;  // by libzip's index
  // Reused by check(): the compressed bytes, the inflated bytes, the inflater.
  mutable std::unique_ptr<char[]> compressed_;
  mutable std::size_t compressedCapacity_ = 0;
  mutable std::unique_ptr<char[]> inflated_;
  mutable std::size_t inflatedCapacity_ = 0;
  mutable std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater_{nullptr,
                                                                                                  nullptr};
};

}  // namespace imgfill::docx
