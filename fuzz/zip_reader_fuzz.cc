// Feeds archives to the ZIP reader as files on disk, the way documents are
// read. The reader must answer with an archive or an error, never crash,
// and answer the same for the same bytes in memory. Every archive it takes
// whole (it opens, and every entry inflates to its size and CRC) is read
// again by an independent reader (libzip), which must find the same
// entries, in the same order, with the same contents.
//
// Random bytes rarely make an archive, and archives made by one writer all
// look alike. So the mutator mostly reads the archive into a list of
// entries, changes its structure (an entry's content, Zip64 fields, data
// descriptors, extra fields, a Zip64 end record, an entry inside another's
// data, a central header twice, counts and names that lie) and writes it
// anew with the sizes and checksums right; the rest of the time it mutates
// the raw bytes.
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_checks.h"
#include "zip/zip_input.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

namespace fs = std::filesystem;
using imgfill::zip::ZipInput;
using imgfill::fuzzing::failCheck;
using imgfill::fuzzing::ScratchDir;

// ---- the archive as a list of entries ---------------------------------------

struct entryShape {
  std::string name;     // in both headers
  std::string content;  // uncompressed
  bool deflate = false;
  bool zip64Local = false;    // sizes in a Zip64 field of the local header
  bool zip64Central = false;  // sizes and offset in a Zip64 field of the central header
  bool descriptor = false;    // sizes and CRC after the data instead of in the local header
  bool descriptorSignature = true;
  std::string localExtra;     // other extra fields, verbatim
  std::string centralExtra;
  std::uint32_t crcFlip = 0;  // xor-ed into the CRC of both headers: a lie
  // A central header without a local record of its own, at the record of
  // entry `alias` (+ that record's header length when `intoData`).
  int alias = -1;
  bool intoData = false;
};

struct archiveShape {
  std::vector<entryShape> entries;
  bool reversedDirectory = false;
  bool zip64End = false;
  bool saturatedEnd = false;  // the end record's fields all ones beside the Zip64 record
  int countDelta = 0;         // added to the end record's count: a lie
  std::string comment;
};

std::uint64_t readLE(const std::uint8_t* p, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void put(std::string& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t crcOf(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string rawDeflate(const std::string& content, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) failCheck("deflateInit2", "");
  std::string out(deflateBound(&z, static_cast<uLong>(content.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (::deflate(&z, Z_FINISH) != Z_STREAM_END) failCheck("deflate", "");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Inflates at most `limit` bytes; nothing when the stream is broken.
std::optional<std::string> rawInflate(const std::uint8_t* data, std::size_t size, std::size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out(limit, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int code = ::inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  if (code != Z_STREAM_END) return std::nullopt;
  return out;
}

// Extra fields other than Zip64's.
std::string otherExtras(const std::uint8_t* p, std::size_t n) {
  std::string kept;
  for (std::size_t x = 0; x + 4 <= n;) {
    const std::size_t length = readLE(p + x + 2, 2);
    if (x + 4 + length > n) break;
    if (readLE(p + x, 2) != 0x0001) kept.append(reinterpret_cast<const char*>(p + x), 4 + length);
    x += 4 + length;
  }
  return kept;
}

// The entries an archive's central directory lists, with the content their
// records hold; nothing when the archive cannot be read that far.
std::optional<archiveShape> readShape(const std::uint8_t* data, std::size_t size) {
  if (size < 22) return std::nullopt;
  std::size_t end = size - 22;
  while (readLE(data + end, 4) != 0x06054b50) {
    if (end == 0 || size - end > 65535 + 22) return std::nullopt;
    --end;
  }
  archiveShape shape;
  shape.comment.assign(reinterpret_cast<const char*>(data + end + 22), size - end - 22);
  std::uint64_t count = readLE(data + end + 10, 2);
  std::uint64_t at = readLE(data + end + 16, 4);
  if (end >= 20 && readLE(data + end - 20, 4) == 0x07064b50) {
    const std::uint64_t record = readLE(data + end - 12, 8);
    if (size >= 56 && record <= size - 56 && readLE(data + record, 4) == 0x06064b50) {
      shape.zip64End = true;
      count = readLE(data + record + 32, 8);
      at = readLE(data + record + 48, 8);
    }
  }
  if (count > 64) return std::nullopt;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at > size || size - at < 46 || readLE(data + at, 4) != 0x02014b50) return std::nullopt;
    const std::uint8_t* c = data + at;
    entryShape e;
    const std::size_t nameLength = readLE(c + 28, 2);
    const std::size_t extraLength = readLE(c + 30, 2);
    const std::size_t commentLength = readLE(c + 32, 2);
    if (size - at - 46 < nameLength + extraLength + commentLength) return std::nullopt;
    e.name.assign(reinterpret_cast<const char*>(c + 46), nameLength);
    e.centralExtra = otherExtras(c + 46 + nameLength, extraLength);
    const std::uint64_t flags = readLE(c + 8, 2);
    const std::uint64_t method = readLE(c + 10, 2);
    std::uint64_t compressed = readLE(c + 20, 4);
    std::uint64_t uncompressed = readLE(c + 24, 4);
    std::uint64_t offset = readLE(c + 42, 4);
    const std::uint8_t* extra = c + 46 + nameLength;
    for (std::size_t x = 0; x + 4 <= extraLength;) {
      const std::size_t length = readLE(extra + x + 2, 2);
      if (x + 4 + length > extraLength) break;
      if (readLE(extra + x, 2) == 0x0001) {
        e.zip64Central = true;
        std::size_t f = x + 4;
        for (std::uint64_t* value : {&uncompressed, &compressed, &offset}) {
          if (*value == 0xFFFFFFFFu && f + 8 <= x + 4 + length) {
            *value = readLE(extra + f, 8);
            f += 8;
          }
        }
      }
      x += 4 + length;
    }
    at += 46 + nameLength + extraLength + commentLength;
    if (offset > size || size - offset < 30 || readLE(data + offset, 4) != 0x04034b50) return std::nullopt;
    const std::uint8_t* l = data + offset;
    const std::size_t localName = readLE(l + 26, 2);
    const std::size_t localExtra = readLE(l + 28, 2);
    const std::uint64_t start = offset + 30 + localName + localExtra;
    if (start > size || compressed > size - start || uncompressed > (std::size_t{1} << 20)) return std::nullopt;
    e.zip64Local = readLE(l + 18, 4) == 0xFFFFFFFFu;
    e.localExtra = otherExtras(l + 30 + localName, localExtra);
    e.descriptor = (flags & 0x0008) != 0;
    if (method == 8) {
      auto inflated = rawInflate(data + start, static_cast<std::size_t>(compressed),
                                 static_cast<std::size_t>(uncompressed));
      if (!inflated) return std::nullopt;
      e.content = std::move(*inflated);
      e.deflate = true;
    } else if (method == 0) {
      e.content.assign(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(compressed));
    } else {
      return std::nullopt;
    }
    shape.entries.push_back(std::move(e));
  }
  return shape;
}

std::string writeShape(const archiveShape& shape) {
  struct written {
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t offset = 0;
    std::uint64_t headerLength = 0;
  };
  std::vector<written> records(shape.entries.size());
  std::string out;
  auto common = [](std::string& to, const entryShape& e, const written& w, bool zip64, bool local,
                   std::size_t extraLength) {
    // The version needed is the same in both headers (another reader
    // holds them to that).
    put(to, e.zip64Local || e.zip64Central ? 45 : 20, 2);
    put(to, e.descriptor ? 0x0008 : 0, 2);
    put(to, e.deflate ? 8 : 0, 2);
    put(to, 0x6000, 2);
    put(to, 0x5821, 2);
    const bool deferred = local && e.descriptor;
    put(to, deferred ? 0 : w.crc, 4);
    put(to, zip64 ? 0xFFFFFFFFu : deferred ? 0 : w.data.size(), 4);
    put(to, zip64 ? 0xFFFFFFFFu : deferred ? 0 : e.content.size(), 4);
    put(to, e.name.size(), 2);
    put(to, extraLength, 2);
  };
  for (std::size_t i = 0; i < shape.entries.size(); ++i) {
    const entryShape& e = shape.entries[i];
    written& w = records[i];
    w.data = e.deflate ? rawDeflate(e.content, 6) : e.content;
    w.crc = crcOf(e.content) ^ e.crcFlip;
    if (e.alias >= 0) continue;
    w.offset = out.size();
    std::string extra;
    if (e.zip64Local) {
      // Zeros until the descriptor gives the sizes, as writers put them.
      put(extra, 0x0001, 2);
      put(extra, 16, 2);
      put(extra, e.descriptor ? 0 : e.content.size(), 8);
      put(extra, e.descriptor ? 0 : w.data.size(), 8);
    }
    extra += e.localExtra;
    put(out, 0x04034b50, 4);
    common(out, e, w, e.zip64Local, true, extra.size());
    out += e.name;
    out += extra;
    w.headerLength = out.size() - w.offset;
    out += w.data;
    if (e.descriptor) {
      if (e.descriptorSignature) put(out, 0x08074b50, 4);
      put(out, w.crc, 4);
      put(out, w.data.size(), e.zip64Local ? 8 : 4);
      put(out, e.content.size(), e.zip64Local ? 8 : 4);
    }
  }
  std::vector<std::size_t> order(shape.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (shape.reversedDirectory) std::reverse(order.begin(), order.end());
  const std::uint64_t directoryOffset = out.size();
  for (std::size_t i : order) {
    const entryShape& e = shape.entries[i];
    const written& w = records[i];
    std::uint64_t offset = w.offset;
    if (e.alias >= 0 && static_cast<std::size_t>(e.alias) < records.size() && shape.entries[e.alias].alias < 0) {
      offset = records[e.alias].offset + (e.intoData ? records[e.alias].headerLength : 0);
    }
    std::string extra;
    if (e.zip64Central) {
      put(extra, 0x0001, 2);
      put(extra, 24, 2);
      put(extra, e.content.size(), 8);
      put(extra, w.data.size(), 8);
      put(extra, offset, 8);
    }
    extra += e.centralExtra;
    put(out, 0x02014b50, 4);
    put(out, 3 << 8 | 63, 2);
    common(out, e, w, e.zip64Central, false, extra.size());
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0100644u << 16, 4);
    put(out, e.zip64Central ? 0xFFFFFFFFu : offset, 4);
    out += e.name;
    out += extra;
  }
  const std::uint64_t directorySize = out.size() - directoryOffset;
  const std::uint64_t count = shape.entries.size();
  if (shape.zip64End) {
    const std::uint64_t record = out.size();
    put(out, 0x06064b50, 4);
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 8);
    put(out, count, 8);
    put(out, count, 8);
    put(out, directorySize, 8);
    put(out, directoryOffset, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, record, 8);
    put(out, 1, 4);
  }
  const bool saturated = shape.zip64End && shape.saturatedEnd;
  const std::uint64_t endCount = static_cast<std::uint16_t>(count + static_cast<std::uint64_t>(shape.countDelta));
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, saturated ? 0xFFFF : endCount, 2);
  put(out, saturated ? 0xFFFF : endCount, 2);
  put(out, saturated ? 0xFFFFFFFFu : directorySize, 4);
  put(out, saturated ? 0xFFFFFFFFu : directoryOffset, 4);
  put(out, shape.comment.size(), 2);
  out += shape.comment;
  return out;
}

// An extra field of an id other than Zip64's.
std::string someExtra(std::minstd_rand& random) {
  std::string field;
  put(field, 0x5455 + random() % 3, 2);
  const std::size_t length = random() % 12;
  put(field, length, 2);
  for (std::size_t i = 0; i < length; ++i) field += static_cast<char>(random());
  return field;
}

void changeShape(archiveShape& shape, std::minstd_rand& random, std::size_t maxSize) {
  if (shape.entries.empty() || random() % 8 == 0) {
    entryShape e;
    e.name = "word/media/image" + std::to_string(random() % 10) + ".png";
    e.content = std::string(random() % 200, static_cast<char>('a' + random() % 26));
    e.deflate = random() % 2 == 0;
    shape.entries.push_back(std::move(e));
    return;
  }
  entryShape& e = shape.entries[random() % shape.entries.size()];
  switch (random() % 15) {
    case 0:
    case 1:
    case 2: {
      const std::size_t before = e.content.size();
      e.content.resize(before + 64);
      const std::size_t after = LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(e.content.data()), before,
                                                 std::min(e.content.size(), maxSize));
      e.content.resize(after);
      break;
    }
    case 3:
      e.deflate = !e.deflate;
      break;
    case 4:
      e.zip64Local = !e.zip64Local;
      break;
    case 5:
      e.zip64Central = !e.zip64Central;
      break;
    case 6:
      e.descriptor = !e.descriptor;
      e.descriptorSignature = random() % 4 != 0;
      break;
    case 7:
      (random() % 2 == 0 ? e.localExtra : e.centralExtra) = random() % 3 == 0 ? std::string() : someExtra(random);
      break;
    case 8:
      shape.zip64End = !shape.zip64End;
      shape.saturatedEnd = random() % 2 == 0;
      break;
    case 9: {
      // A second central header for a record, or one into its data.
      entryShape again = e;
      again.alias = static_cast<int>(&e - shape.entries.data());
      again.intoData = random() % 2 == 0;
      if (again.intoData) {
        // The record within the data: an entry stored whose content is
        // another entry's local record.
        entryShape inner;
        inner.name = "inner" + std::to_string(random() % 4) + ".xml";
        inner.content = std::string(random() % 300, 'x');
        inner.deflate = random() % 2 == 0;
        archiveShape alone;
        alone.entries.push_back(inner);
        const std::string record = writeShape(alone);
        const std::size_t recordLength = record.find(std::string("PK\x01\x02", 4));
        e.deflate = false;
        e.content = record.substr(0, recordLength) + e.content;
        again = inner;
        again.alias = static_cast<int>(&e - shape.entries.data());
        again.intoData = true;
      }
      shape.entries.push_back(std::move(again));
      break;
    }
    case 10:
      shape.countDelta = static_cast<int>(random() % 3) - 1;
      break;
    case 11:
      shape.reversedDirectory = !shape.reversedDirectory;
      break;
    case 12: {
      // Names that readers take apart: backslashes, case, NUL, empty.
      static const char* const kNames[] = {"word\\media\\a.png", "WORD/document.xml", "word/document.xml",
                                           "a\0b", "", "word/", "word/media/"};
      const std::size_t pick = random() % (sizeof kNames / sizeof kNames[0]);
      e.name.assign(kNames[pick], pick == 3 ? 3 : std::strlen(kNames[pick]));
      break;
    }
    case 13:
      e.crcFlip = random() % 2 == 0 ? 0 : 1u << (random() % 32);
      break;
    case 14:
      shape.comment = random() % 2 == 0 ? std::string() : std::string("PK\x05\x06 comment", 13);
      break;
  }
}

// ---- the checks ---------------------------------------------------------------


std::string withSlashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// What the reader makes of the archive: an error, or every entry's name and
// content (nothing taken whole when an entry does not inflate).
struct reading {
  std::string error;
  std::vector<std::pair<std::string, std::string>> entries;
  bool whole = true;
};

reading readAll(imgfill::Result<std::unique_ptr<imgfill::zip::ZipInput>> opened) {
  reading out;
  if (!opened) {
    out.error = opened.error().message();
    if (out.error.empty()) failCheck("an error without a message", "");
    return out;
  }
  for (const auto& entry : (*opened)->entries()) {
    std::string content;
    if (!entry.isDirectory) {
      imgfill::Status checked = (*opened)->check(entry);
      auto read = (*opened)->read(entry);
      if (static_cast<bool>(checked) != static_cast<bool>(read)) {
        failCheck("check and read disagree", entry.name + ": " + (checked ? read.error() : checked.error()).message());
      }
      if (!read) {
        out.whole = false;
        out.error = read.error().message();
      } else {
        content = std::move(*read);
      }
    }
    out.entries.emplace_back(entry.name, std::move(content));
  }
  return out;
}

// Whether the archive ends with its end record and comment: bytes after
// them are taken by our reader (some tools append some) and refused by
// libzip's consistency check.
bool endsWithEndRecord(const std::uint8_t* data, std::size_t size) {
  for (std::size_t end = size >= 22 ? size - 22 : 0; size >= 22; --end) {
    if (readLE(data + end, 4) == 0x06054b50 && end + 22 + readLE(data + end + 20, 2) <= size) {
      return end + 22 + readLE(data + end + 20, 2) == size;
    }
    if (end == 0) break;
  }
  return false;
}

// libzip's reading of an archive our reader takes whole: with its checks
// of every local header against the central one, unless the archive has
// bytes after its end.
void compareWithLibzip(const fs::path& path, const reading& ours, bool consistent) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | (consistent ? ZIP_CHECKCONS : 0), &error);
  // Its check holds the two headers to fields that say nothing of the
  // content (the time, the version needed) and that our reader leaves
  // alone: then the names and contents are compared all the same.
  if (archive == nullptr && error == ZIP_ER_INCONS) archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) failCheck("libzip refuses an archive we take", "error " + std::to_string(error));
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count != static_cast<zip_int64_t>(ours.entries.size())) {
    zip_discard(archive);
    failCheck("libzip counts other entries", std::to_string(count) + " vs " + std::to_string(ours.entries.size()));
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto& [name, content] = ours.entries[static_cast<std::size_t>(i)];
    const char* theirs = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (theirs == nullptr || withSlashes(theirs) != name) {
      zip_discard(archive);
      failCheck("libzip names an entry otherwise", name);
    }
    if (!name.empty() && name.back() == '/') continue;
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (file == nullptr) {
      const std::string why = zip_strerror(archive);
      zip_discard(archive);
      failCheck("libzip cannot open an entry we read", name + ": " + why);
    }
    std::string read(content.size() + 1, '\0');
    zip_int64_t total = 0;
    for (zip_int64_t n; (n = zip_fread(file, read.data() + total, read.size() - static_cast<std::size_t>(total))) > 0;) {
      total += n;
      if (static_cast<std::size_t>(total) == read.size()) break;
    }
    zip_fclose(file);
    read.resize(static_cast<std::size_t>(std::max<zip_int64_t>(total, 0)));
    if (read != content) {
      zip_discard(archive);
      failCheck("libzip reads other content", name);
    }
  }
  zip_discard(archive);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  std::optional<archiveShape> shape = readShape(data, size);
  if (!shape || random() % 5 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  for (unsigned changes = 1 + random() % 3; changes > 0; --changes) changeShape(*shape, random, maxSize);
  const std::string rebuilt = writeShape(*shape);
  if (rebuilt.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, rebuilt.data(), rebuilt.size());
  return rebuilt.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchDir scratch("zip_reader_fuzz");
  const fs::path path = scratch / "input.zip";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) failCheck("create input file", path.string());
  const bool written = std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written) failCheck("write input file", path.string());

  const reading fromFile = readAll(imgfill::zip::ZipInput::openFile(path));
  const reading fromMemory = readAll(imgfill::zip::ZipInput::open(std::string(reinterpret_cast<const char*>(data), size)));
  if (fromFile.error != fromMemory.error || fromFile.entries != fromMemory.entries) {
    failCheck("file and memory read otherwise", fromFile.error + " | " + fromMemory.error);
  }
  // Two entries of one name: the package refuses them (libzip too), the
  // archive reader leaves that to it.
  std::vector<std::string> names;
  for (const auto& entry : fromFile.entries) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  const bool unique = std::adjacent_find(names.begin(), names.end()) == names.end();
  if (fromFile.error.empty() && fromFile.whole && unique) compareWithLibzip(path, fromFile, endsWithEndRecord(data, size));
  return 0;
}
