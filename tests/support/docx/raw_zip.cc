/*
 * Builds ZIP archives byte by byte, using zlib for checksums and Deflate streams. Entries start
 * out with true values, which a caller may change before RawArchive::bytes writes them. That
 * method makes one pass over the entries, appending local records to the output while it gathers
 * the central directory, then adds the directory and the end records. Headers repeat the declared
 * fields and do not measure the data again, so a changed field reaches the archive as it stands.
 */
#include "support/docx/raw_zip.h"

#include <stdexcept>

#include <zlib.h>

namespace imgfill::docxtest {

namespace {

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

// Writes the low `width` bytes, lowest first, and drops higher ones silently: 0x04034b50 with
// width 4 becomes 50 4B 03 04.
void put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t zlibCrc(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The negative window bits leave out the zlib header and trailer, which ZIP data must not have.
// The buffer has the size deflateBound gives, so one Z_FINISH call can complete the stream. The
// result is checked after deflateEnd, so the stream is released before a throw.
std::string rawDeflate(std::string_view content) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int code = ::deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (code != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// The Zip64 field of a header: both sizes, and in a central header the
// offset.
std::string zip64Field(const RawEntry& e, const std::uint64_t* offset) {
  std::string field;
  put(field, 0x0001, 2);
  // This length leaves out the field's own four bytes of id and length: two or three values of
  // eight bytes.
  put(field, offset != nullptr ? 24 : 16, 2);
  put(field, e.size, 8);
  put(field, e.compressedSize, 8);
  if (offset != nullptr) put(field, *offset, 8);
  return field;
}

// The fields that local and central headers share, from "version needed"
// to the extra field's length.
void commonFields(std::string& out, const RawEntry& e, std::size_t nameLength, std::size_t extraLength) {
  put(out, e.zip64 ? 45 : 20, 2);
  put(out, e.flags, 2);
  put(out, e.method, 2);
  put(out, 0x0000, 2);  // 00:00:00
  put(out, 0x5821, 2);  // 2024-01-01
  put(out, e.crc, 4);
  put(out, e.zip64 ? kMax32 : e.compressedSize, 4);
  put(out, e.zip64 ? kMax32 : e.size, 4);
  put(out, nameLength, 2);
  put(out, extraLength, 2);
}

}  // namespace

RawEntry storedEntry(std::string name, std::string_view content) {
  RawEntry e;
  // The name is copied here before the next line moves it away.
  e.localName = name;
  e.name = std::move(name);
  e.data = std::string(content);
  e.crc = zlibCrc(content);
  e.size = content.size();
  e.compressedSize = content.size();
  return e;
}

RawEntry deflatedEntry(std::string name, std::string_view content) {
  // Size and CRC stay those of the uncompressed content; only the method, the data and the
  // compressed size change.
  RawEntry e = storedEntry(std::move(name), content);
  e.method = 8;
  e.data = rawDeflate(content);
  e.compressedSize = e.data.size();
  return e;
}

std::string localRecord(const RawEntry& e) {
  const std::string extra = (e.zip64 ? zip64Field(e, nullptr) : std::string()) + e.localExtra;
  std::string out;
  put(out, 0x04034b50, 4);
  commonFields(out, e, e.localName.size(), extra.size());
  out += e.localName;
  out += extra;
  out += e.data;
  if ((e.flags & 0x0008) != 0) {
    put(out, 0x08074b50, 4);
    put(out, e.crc, 4);
    put(out, e.compressedSize, e.zip64 ? 8 : 4);
    put(out, e.size, e.zip64 ? 8 : 4);
  }
  return out;
}

// Must skip the same entries as bytes() does, or the offsets drift apart. `i` may equal the number
// of entries, which gives the end of the local records.
std::uint64_t RawArchive::localOffset(std::size_t i) const {
  std::uint64_t at = 0;
  for (std::size_t j = 0; j < i; ++j) {
    if (entries[j].writeLocal) at += localRecord(entries[j]).size();
  }
  return at;
}

std::string RawArchive::bytes() const {
  std::string out;
  std::string directory;
  std::uint64_t count = 0;
  for (const RawEntry& e : entries) {
    // Taken before the record is appended, so it is where the record starts.
    const std::uint64_t written = out.size();
    if (e.writeLocal) out += localRecord(e);
    if (!e.inDirectory) continue;
    ++count;
    const std::uint64_t offset = e.offset.value_or(written);
    const std::string extra = (e.zip64 ? zip64Field(e, &offset) : std::string()) + e.centralExtra;
    put(directory, 0x02014b50, 4);
    put(directory, 3 << 8 | 63, 2);  // made on Unix
    commonFields(directory, e, e.name.size(), extra.size());
    put(directory, 0, 2);  // comment
    put(directory, e.disk, 2);
    put(directory, 0, 2);  // internal attributes
    put(directory, 0100644u << 16, 4);
    put(directory, e.zip64 ? kMax32 : offset, 4);
    directory += e.name;
    directory += extra;
  }
  const std::uint64_t directoryOffset = out.size();
  out += directory;
  if (zip64End) {
    const std::uint64_t record = out.size();
    put(out, 0x06064b50, 4);
    // The record's size without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, zip64Disk, 4);
    put(out, zip64Disk, 4);
    put(out, zip64Count.value_or(count), 8);
    put(out, zip64Count.value_or(count), 8);
    put(out, directory.size(), 8);
    put(out, directoryOffset, 8);
    put(out, 0x07064b50, 4);
    put(out, locatorDisk, 4);
    put(out, locatorOffset.value_or(record), 8);
    put(out, locatorDisks, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, endDisk, 2);
  put(out, endDisk, 2);
  // Without an override the count keeps its low 16 bits, so 65536 entries would read as 0.
  put(out, endCount.value_or(static_cast<std::uint16_t>(count)), 2);
  put(out, endCount.value_or(static_cast<std::uint16_t>(count)), 2);
  put(out, directory.size(), 4);
  put(out, directoryOffset, 4);
  put(out, comment.size(), 2);
  out += comment;
  return out;
}

std::vector<RawEntry> packageEntries(const DocxBuilder& builder) {
  std::vector<RawEntry> out;
  for (const auto& [name, entry] : builder.entries()) {
    out.push_back(entry.deflate ? deflatedEntry(name, entry.bytes) : storedEntry(name, entry.bytes));
  }
  return out;
}

}  // namespace imgfill::docxtest
