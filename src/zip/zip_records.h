// The records of a ZIP archive as the writer lays them out: an entry's
// local and central headers, and the end of the central directory. Zip64
// fields appear only where a value needs them. Internal to docx.
#pragma once

#include <cstdint>
#include <string>

#include "zip/zip_format.h"

namespace imgfill::zip {

// What a local and a central header say of an entry.
struct EntryHeader {
  std::string name;
  std::uint16_t madeBy = static_cast<std::uint16_t>(format::kUnixHost << 8 | format::kMadeByVersion);
  std::uint16_t flags = 0;
  std::uint16_t method = format::kMethodDeflate;
  format::DosTime time;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = format::kNewFileAttributes;
  std::uint64_t offset = 0;
  bool zip64Local = false;  // decided before the data is written, from the size
};

// The local header, with the Zip64 field when `zip64Local`.
std::string localHeader(const EntryHeader& h);

// Appends the entry's central header, with a Zip64 field for the values that
// need one.
void appendCentralHeader(std::string& out, const EntryHeader& h);

// Appends the end of the central directory: the Zip64 end record and its
// locator where the count, offset or size need them, then the end record.
void appendEnd(std::string& out, std::uint64_t count, std::uint64_t directoryOffset, std::uint64_t directorySize);

}  // namespace imgfill::zip
