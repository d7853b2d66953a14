// A ZIP archive to read from: bytes held in memory (the archive keeps them
// for its whole life, so entries can be read, checked or copied compressed
// at any time without touching the file system again), or a file read entry
// by entry. Not thread-safe.
//
// Opening reads the central directory and every entry's local header,
// which must agree with it; an entry's compression method (stored or
// Deflate) is checked when its bytes are first needed. Encrypted entries
// and archives spread over several disks are refused.
//
// Every way of reading an entry inflates with the same decoder (zlib's, as
// other readers of these files use): an entry read whole is never taken
// when the same bytes streamed or copied would be refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zip/file_io.h"

namespace imgfill::zip {

// No real document has an XML part anywhere near this size once inflated;
// a package that claims one is a zip bomb.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{256} << 20;

// What all the entries of one archive may inflate to together, by their
// declared sizes (every inflating is held to those). Real documents stay
// below a few hundred megabytes: their pictures are at most 100 MiB each
// (the picture limit) and their parts far below the part limit. Sixteen
// times the part limit leaves room for any of them, and bounds the work a
// small hostile archive can ask for (seconds, not minutes: each entry is
// inflated once or twice in a run).
inline constexpr std::uint64_t kMaxArchiveInflatedBytes = std::uint64_t{4} << 30;

class ZipInput {
 public:
  struct Entry {
    std::string name;        // backslashes turned into forward slashes
    std::uint64_t index;     // position in the central directory
    std::uint16_t method;    // ZIP compression method (0 stored, 8 deflate)
    std::uint64_t size;      // uncompressed size
    std::uint64_t compressedSize;
    std::uint32_t crc;       // CRC-32 of the uncompressed bytes
    bool isDirectory;        // name ends with "/"
    // As the central directory gives them; a copy of the entry keeps them.
    std::uint16_t flags;
    std::uint8_t madeOn;     // the system the entry was made on
    std::uint16_t dosTime;
    std::uint16_t dosDate;
    std::uint16_t internalAttributes;
    std::uint32_t externalAttributes;
    std::uint64_t localHeaderOffset;
  };

  // Fails on what is no ZIP archive, truncated or inconsistent: "read zip:
  // REASON" for the archive as a whole, "read NAME: REASON" for one entry's
  // headers. Refused too: an end record that counts fewer entries than the
  // directory holds, or disagrees with the Zip64 end record; a NUL byte in
  // a name; entries whose local records overlap (one archive's bytes read
  // as several entries); declared sizes beyond kMaxArchiveInflatedBytes in
  // all.
  static Result<std::unique_ptr<ZipInput>> open(std::string bytes);
  static Result<std::unique_ptr<ZipInput>> open(FileBytes bytes);

  // The same, over a file kept open as long as the archive: entries are
  // read from it where they lie, when they are needed; the file is never
  // held whole.
  static Result<std::unique_ptr<ZipInput>> open(std::unique_ptr<FileReader> file);

  // The same, reading the file at `path`.
  static Result<std::unique_ptr<ZipInput>> openFile(const std::filesystem::path& path);

  ~ZipInput();
  ZipInput(const ZipInput&) = delete;
  ZipInput& operator=(const ZipInput&) = delete;

  // Closes the file the archive is read from (one opened from a file), so
  // that it can be replaced: Windows replaces no file that is open. Reading
  // an entry afterwards fails.
  void closeFile();

  // In the order of the archive's central directory.
  const std::vector<Entry>& entries() const { return entries_; }

  // The path of the file the archive is read from (UTF-8); empty for an
  // archive in memory. Errors of the reader do not carry it: a caller that
  // reports for another file (a save copying entries) names it.
  const std::string& name() const { return name_; }

  // The entry's decompressed bytes; fails on a bad CRC or broken data, and
  // with "read NAME: part larger than 256 MiB once inflated" beyond
  // kMaxPartBytes, before anything is inflated.
  Result<std::string> read(const Entry& entry) const;

  // True once read() or check() has succeeded on the entry: its bytes are
  // known to inflate to its size and CRC.
  bool proven(const Entry& entry) const;

  // The same bytes as read() handed to `sink` piece by piece, never held
  // whole; the same checks and the same cap.
  Status readInPieces(const Entry& entry, const std::function<void(std::string_view)>& sink) const;

  // Inflates the entry and proves its size and CRC, without keeping its
  // content. A Deflate entry of stored blocks is summed as it is read; any
  // other streams through a small buffer.
  Status check(const Entry& entry) const;

  // The entry's bytes as they lie in the archive (compressed), handed to
  // `sink` piece by piece; a failing sink stops the reading with its error.
  Status readCompressed(const Entry& entry, const std::function<Status(std::string_view)>& sink) const;

  // The same, proving the bytes on the way as check() would (unless they
  // were proven before): fails once they are all handed on if they do not
  // inflate to the entry's size and CRC. Copying an entry thus reads it
  // once.
  Status copyProving(const Entry& entry, const std::function<Status(std::string_view)>& sink) const;

 private:
  class Source;
  class MemorySource;
  class FileSource;

  explicit ZipInput(std::unique_ptr<Source> source);
  static Result<std::unique_ptr<ZipInput>> openSource(std::unique_ptr<Source> source);
  Status readDirectory();
  // An end record before the one taken (at `taken` in the file's last
  // bytes, `tail`, which begin at `tailStart`) that describes a central
  // directory of this file too: one file read as two archives (or one told
  // twice), which readers choose between differently. An end record's
  // signature that turns up in a comment or in an entry's data describes
  // none, nor does the record of an empty archive.
  Status refuseEarlierEndRecords(std::string_view tail, std::uint64_t tailStart, std::size_t taken) const;
  Result<bool> describesDirectory(std::string_view tail, std::uint64_t tailStart, std::size_t at) const;
  class Window;
  // Reads every local header, in the order they lie, and keeps where each
  // entry's data begins; fails where one entry's record reaches into the
  // next one's.
  Status readLocalHeaders();
  // `ahead`: how far the next header lies, for the window to read as far.
  Result<std::uint64_t> readLocalHeader(const Entry& entry, Window& window, std::uint64_t ahead) const;
  Status checkPartSize(const Entry& entry) const;
  Status checkMethod(const Entry& entry) const;
  // Inflates (or copies) the entry through a small buffer, handing the
  // bytes to `sink` when there is one, and proves size and CRC.
  Status stream(const Entry& entry, const std::function<void(std::string_view)>* sink) const;
  // True when the entry is made of stored blocks and passed; false when it
  // has to be inflated.
  Result<bool> checkStoredBlocks(const Entry& entry) const;
  void markProven(const Entry& entry) const;

  std::unique_ptr<Source> source_;
  std::string name_;
  std::vector<Entry> entries_;
  // The central directory's end: no entry's data may reach beyond it.
  std::uint64_t directoryOffset_ = 0;
  std::vector<std::uint64_t> dataOffsets_;  // where each entry's data begins, after its local header
  mutable std::vector<bool> proven_;
  // Reused: the piece of compressed bytes read from the file.
  mutable std::unique_ptr<char[]> compressed_;
  mutable std::size_t compressedCapacity_ = 0;
};

}  // namespace imgfill::zip
