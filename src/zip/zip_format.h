// The ZIP format as this package code reads and writes it: record
// signatures, little-endian fields, DOS times, and the attributes that
// entries written afresh are given. Internal to docx.
//
// The reader and writer are our own rather than a general ZIP library's:
// a general library (and the cryptography and compressors it loads) cost
// more to load than a small document costs to fill, and a package saved
// today must keep the layout that earlier versions wrote, byte for byte
// (tests/docx/zip_layout_test.cc pins it).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace imgfill::zip::format {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64EndSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// General purpose flags.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagLevelBits = 0x0006;  // how hard a Deflate writer worked
inline constexpr std::uint16_t kFlagFastLevel = 0x0004;
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;

// Written into every central header: made on Unix, by a writer of
// version 6.3 of the format. A copied entry keeps the system it was made
// on.
inline constexpr std::uint8_t kMadeByVersion = 63;
inline constexpr std::uint8_t kUnixHost = 3;
inline constexpr std::uint16_t kVersionNeeded = 20;
inline constexpr std::uint16_t kVersionNeededZip64 = 45;

// Unix modes in the high half of the external attributes: a new file
// rw-rw-rw-, a new folder rwxrwxrwx.
inline constexpr std::uint32_t kNewFileAttributes = 0100666u << 16;
inline constexpr std::uint32_t kNewFolderAttributes = 040777u << 16;

inline constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kMax16 = 0xFFFFu;

inline std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t get32(const unsigned char* p) {
  return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}
inline std::uint64_t get64(const unsigned char* p) { return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32; }

inline void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// `when` in local time as a DOS time; years before 1980 are counted as 1980
// (the rest of the date stays).
DosTime dosTimeOf(std::time_t when);

// A DOS time as it comes out of being read as local time and written back,
// as copied entries have always been written: fields out of range roll over
// ("February 31" is March 2, the zero date is November 30 of 1979, written
// as 1980), and a time that the local clocks skipped (put forward) moves
// forward by the skip. Computed from the zone's offsets, without mktime
// (which looks at the zone again on every call).
DosTime normalizedDosTime(DosTime stored);

// True when a name is to be marked as UTF-8: it has bytes beyond ASCII and
// they are valid UTF-8. Names of plain ASCII, and names in an older code
// page, stay unmarked.
bool nameIsUtf8(std::string_view name);

}  // namespace imgfill::zip::format
