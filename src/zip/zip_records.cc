/*
 * Serializes the bookkeeping records of a ZIP archive into byte strings, field by field in the
 * order the format lays down. localHeader returns a string of its own, while appendCentralHeader
 * and appendEnd add to a buffer the caller owns, so an entry's header fields must be final before
 * its central header is appended. A value too large for its 32-bit field leaves the field's
 * maximum there as a marker, and the real value goes into a Zip64 field or record. Offsets and
 * directory sizes are the caller's and are written as given.
 */
#include "zip/zip_records.h"

#include <algorithm>

namespace imgfill::zip {

using namespace format;  // NOLINT: the format's names read best unqualified here

std::string localHeader(const EntryHeader& h) {
  std::string out;
  // The 20 spare bytes are the whole Zip64 field: two for its id, two for its length and 16 for
  // the two sizes.
  out.reserve(kLocalHeaderSize + h.name.size() + 20);
  put32(out, kLocalHeaderSignature);
  put16(out, h.zip64Local ? kVersionNeededZip64 : kVersionNeeded);
  put16(out, h.flags);
  put16(out, h.method);
  put16(out, h.time.time);
  put16(out, h.time.date);
  put32(out, h.crc);
  // A Zip64 local header marks both sizes, however small, because its extra field has to hold
  // both. Without the flag the cast keeps only the low 32 bits, so the caller must set zip64Local
  // for larger data.
  put32(out, h.zip64Local ? kMax32 : static_cast<std::uint32_t>(h.compressedSize));
  put32(out, h.zip64Local ? kMax32 : static_cast<std::uint32_t>(h.size));
  put16(out, static_cast<std::uint16_t>(h.name.size()));
  put16(out, h.zip64Local ? 20 : 0);
  out += h.name;
  if (h.zip64Local) {
    put16(out, kZip64ExtraId);
    put16(out, 16);
    // The uncompressed size comes first here, the reverse of the two header fields above.
    put64(out, h.size);
    put64(out, h.compressedSize);
  }
  return out;
}

void appendCentralHeader(std::string& out, const EntryHeader& h) {
  // A value equal to kMax32 also moves to Zip64, since in the 32-bit field it would read as the
  // marker.
  const bool bigSize = h.size >= kMax32;
  const bool bigCompressed = h.compressedSize >= kMax32;
  const bool bigOffset = h.offset >= kMax32;
  std::string zip64;
  // The extra field has no tags for its values: a reader takes them in this order, one for each
  // marked field. With only the offset too big it holds 8 bytes, and the extra length below is 8 +
  // 4 = 12.
  if (bigSize) put64(zip64, h.size);
  if (bigCompressed) put64(zip64, h.compressedSize);
  if (bigOffset) put64(zip64, h.offset);
  // An entry whose local header asked for Zip64 asks for it here too, even if its sizes turned out
  // small.
  const bool anyZip64 = h.zip64Local || !zip64.empty();
  put32(out, kCentralHeaderSignature);
  put16(out, h.madeBy);
  put16(out, anyZip64 ? kVersionNeededZip64 : kVersionNeeded);
  put16(out, h.flags);
  put16(out, h.method);
  put16(out, h.time.time);
  put16(out, h.time.date);
  put32(out, h.crc);
  put32(out, bigCompressed ? kMax32 : static_cast<std::uint32_t>(h.compressedSize));
  put32(out, bigSize ? kMax32 : static_cast<std::uint32_t>(h.size));
  put16(out, static_cast<std::uint16_t>(h.name.size()));
  put16(out, static_cast<std::uint16_t>(zip64.empty() ? 0 : zip64.size() + 4));
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, h.internalAttributes);
  put32(out, h.externalAttributes);
  put32(out, bigOffset ? kMax32 : static_cast<std::uint32_t>(h.offset));
  out += h.name;
  if (!zip64.empty()) {
    put16(out, kZip64ExtraId);
    put16(out, static_cast<std::uint16_t>(zip64.size()));
    out += zip64;
  }
}

void appendEnd(std::string& out, std::uint64_t count, std::uint64_t directoryOffset, std::uint64_t directorySize) {
  // 65,535 entries still fit the end record's count.
  const bool zip64 = count > kMax16 || directoryOffset >= kMax32 || directorySize >= kMax32;
  if (zip64) {
    // The Zip64 end record is taken to start right behind the directory, so nothing may be written
    // between them; the locator below points at this offset.
    const std::uint64_t recordOffset = directoryOffset + directorySize;
    put32(out, kZip64EndSignature);
    // The record's stated size leaves out its 4-byte signature and this 8-byte field.
    put64(out, kZip64EndSize - 12);
    put16(out, kVersionNeededZip64);  // made by: the version, on no system in particular
    put16(out, kVersionNeededZip64);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, directorySize);
    put64(out, directoryOffset);
    put32(out, kZip64LocatorSignature);
    put32(out, 0);
    put64(out, recordOffset);
    put32(out, 1);
  }
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  // Counts saturate: 70,000 entries are written as 65,535, and the reader takes the true count
  // from the Zip64 record.
  put16(out, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
  put16(out, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
  put32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(directorySize, kMax32)));
  put32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(directoryOffset, kMax32)));
  put16(out, 0);  // comment
}

}  // namespace imgfill::zip
