// ZIP archives written field by field, for tests that need archives no
// ordinary writer makes: a count that leaves entries out, entries that share
// their data, headers that disagree, Zip64 records, data descriptors. Sizes
// and checksums are computed with zlib, independently of the code under
// test; every field can then be set to a lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/docx/fixture.h"

namespace imgfill::docxtest {

struct RawEntry {
  std::string name;         // in the central header
  std::string localName;    // in the local header
  std::string data;         // the bytes as they lie in the archive
  std::uint16_t method = 0;
  std::uint16_t flags = 0;  // 0x0008: a data descriptor follows the data
  std::uint32_t crc = 0;
  std::uint64_t size = 0;            // declared uncompressed size
  std::uint64_t compressedSize = 0;  // declared compressed size
  bool zip64 = false;       // sizes (and offset) in Zip64 fields of both headers
  std::string localExtra;   // further extra fields, verbatim
  std::string centralExtra;
  std::uint32_t disk = 0;   // the disk the entry starts on
  // Where the central header says the local header lies; by default where
  // the writer put it.
  std::optional<std::uint64_t> offset;
  bool inDirectory = true;  // false: a local record only
  bool writeLocal = true;   // false: a central header only (see `offset`)
};

// `content` as is (method 0) or as a raw Deflate stream (method 8), with
// its true sizes and CRC.
RawEntry storedEntry(std::string name, std::string_view content);
RawEntry deflatedEntry(std::string name, std::string_view content);

// The local record of `entry`: header, data, descriptor.
std::string localRecord(const RawEntry& entry);

struct RawArchive {
  std::vector<RawEntry> entries;
  // What the end record says; by default the truth.
  std::optional<std::uint16_t> endCount;
  std::uint16_t endDisk = 0;
  std::string comment;
  // A Zip64 end record and locator before the end record.
  bool zip64End = false;
  std::optional<std::uint64_t> zip64Count;
  std::uint32_t zip64Disk = 0;
  std::optional<std::uint64_t> locatorOffset;  // where the locator says the record is
  std::uint32_t locatorDisk = 0;               // the disk the locator says holds the record
  std::uint32_t locatorDisks = 1;              // the number of disks it counts

  // Where the local header of entry `i` lies.
  std::uint64_t localOffset(std::size_t i) const;
  std::string bytes() const;
};

// The entries of a builder's package (by default the smallest one), in
// name order, stored or deflated as the builder writes them.
std::vector<RawEntry> packageEntries(const DocxBuilder& builder = DocxBuilder());

}  // namespace imgfill::docxtest
