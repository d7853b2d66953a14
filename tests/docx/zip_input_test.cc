// Archives the reader must refuse, each with the message that says why,
// beside a few unusual ones it must take. Every archive is a small
// word-processing package written field by field (support/docx/raw_zip.h)
// with one fault put in; it is opened from a file and from memory and then
// saved, so that a fault of an entry that opening leaves unread shows where
// the save copies it.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/document.h"
#include "zip/file_io.h"
#include "zip/zip_input.h"
#include "platform/utf8_path.h"
#include "support/docx/fixture.h"
#include "support/docx/raw_zip.h"

namespace imgfill::docx {
namespace {

using docxtest::RawArchive;
using docxtest::RawEntry;
using docxtest::TempDir;

// The expected messages in the table spell this name out, and several rows add its 16 bytes to a
// header's fixed length to find a field, so a change of name must be carried into those messages.
const std::string kMedia = "word/media/x.bin";

// Text that compresses, long enough that a cut stream or a wrong size shows.
std::string mediaContent() {
  std::string out;
  // The number runs through 0 to 12 in a cycle of 13 lines, so the text repeats and deflates well.
  // It comes to 6092 bytes, which also fits the 16-bit length of one stored Deflate block; the row
  // with stored blocks needs that.
  for (int i = 0; i < 400; ++i) out += "picture line " + std::to_string(i * 7 % 13) + "\n";
  return out;
}

// The smallest package and one stored media entry, last.
RawArchive package() {
  RawArchive archive;
  archive.entries = docxtest::packageEntries();
  // The last place matters: the row that leaves one central header out of count and size subtracts
  // the length of this entry's header.
  archive.entries.push_back(docxtest::storedEntry(kMedia, mediaContent()));
  return archive;
}

// The reference points into the vector, so it must not be used after a push_back on the entries.
// An unknown name marks the test as failed and yields the first entry, which lets the row run on;
// the list must not be empty.
RawEntry& entryNamed(RawArchive& archive, const std::string& name) {
  for (RawEntry& e : archive.entries) {
    if (e.name == name) return e;
  }
  ADD_FAILURE() << "no entry " << name;
  return archive.entries.front();
}

// Gives the position that RawArchive::localOffset asks for. An unknown name marks the test as
// failed and yields 0.
std::size_t indexOf(const RawArchive& archive, const std::string& name) {
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    if (archive.entries[i].name == name) return i;
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// The package with `fault` put in.
std::string faulty(const std::function<void(RawArchive&)>& fault) {
  RawArchive archive = package();
  // The fault changes fields before the bytes are written. A row that must damage one copy of a
  // value, or the end record itself, patches the returned string instead.
  fault(archive);
  return archive.bytes();
}

// The media entry deflated, then changed by `fault`.
std::string faultyDeflatedMedia(const std::function<void(RawEntry&)>& fault) {
  return faulty([&](RawArchive& a) {
    RawEntry& media = entryNamed(a, kMedia);
    // The whole entry is replaced before the fault runs, so the fault sees the compressed size and
    // the data of the deflated form and can change them relative to that.
    media = docxtest::deflatedEntry(kMedia, mediaContent());
    fault(media);
  });
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Writes the lowest byte first, as ZIP stores its numbers: 0x7FFFFFF0 becomes F0 FF FF 7F. The
  // four bytes must already exist, since the string is not grown.
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The end record of an archive without a comment: its last 22 bytes.
std::size_t endRecord(const std::string& bytes) { return bytes.size() - 22; }

// One archive and the message it must end with. The fault text is what a failing row is traced by.
struct Row {
  const char* fault;
  // Builds the bytes when the test reaches the row, so a failure inside a builder is reported
  // under that row's trace.
  std::function<std::string()> archive;
  // "" when the archive is taken. "{copy}" stands where a save names its
  // input: "copy from PATH: " for a file, nothing for bytes in memory.
  std::string message;
};

std::vector<Row> rows() {
  // Captured by value in the row that needs it, because that row's function runs after this one
  // has returned.
  const std::string content = mediaContent();
  return {
      // Taken.
      {"nothing", [] { return faulty([](RawArchive&) {}); }, ""},
      {"a Zip64 end record that agrees", [] { return faulty([](RawArchive& a) { a.zip64End = true; }); }, ""},
      {"a Zip64 locator that counts no disks, as some writers leave it",
       [] {
         return faulty([](RawArchive& a) {
           a.zip64End = true;
           // Zero is taken while two, in a later row, is refused: the reader has to tell a count
           // left unset from an archive that is really split.
           a.locatorDisks = 0;
         });
       },
       ""},
      {"a Zip64 end record beside a saturated count",
       [] {
         return faulty([](RawArchive& a) {
           a.zip64End = true;
           // 0xFFFF in the end record means that the true count stands in the Zip64 record, so the
           // two numbers may differ here. Any other count has to agree, as the rows on disagreeing
           // records show.
           a.endCount = 0xFFFF;
         });
       },
       ""},
      {"a data descriptor", [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).flags |= 0x0008; }); }, ""},
      {"sizes in Zip64 fields", [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).zip64 = true; }); },
       ""},
      {"a local extra field and a comment",
       [] {
         return faulty([](RawArchive& a) {
           // One well-formed field: id 0x1234, length 2, data "xy". The length 6 is passed because
           // the text holds a NUL, at which a plain literal would end.
           entryNamed(a, kMedia).localExtra = std::string("\x34\x12\x02\x00xy", 6);
           a.comment = "comment";
         });
       },
       ""},

      {"an end-record signature in the comment that describes nothing",
       [] { return faulty([](RawArchive& a) { a.comment = std::string("PK\x05\x06 comment", 13); }); }, ""},
      {"a central extra field padded with zeros, as aligning tools leave it",
       [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).centralExtra = std::string(3, '\0'); }); }, ""},

      // The archive as a whole.
      {"an empty file", [] { return std::string(); }, "read zip: empty file"},
      {"text", [] { return std::string("this is no archive at all"); }, "read zip: not a ZIP archive"},
      {"the end record cut off",
       [] {
         std::string bytes = faulty([](RawArchive&) {});
         // Leaves 17 of the record's 22 bytes. The signature is still there, so finding it must
         // not be enough to accept the record.
         bytes.resize(bytes.size() - 5);
         return bytes;
       },
       "read zip: not a ZIP archive"},
      {"an end record of another disk", [] { return faulty([](RawArchive& a) { a.endDisk = 1; }); },
       "read zip: archives on several disks are not supported"},
      {"a Zip64 end record of another disk",
       [] {
         return faulty([](RawArchive& a) {
           a.zip64End = true;
           a.zip64Disk = 2;
         });
       },
       "read zip: archives on several disks are not supported"},
      {"a Zip64 locator that puts its record on another disk",
       [] {
         return faulty([](RawArchive& a) {
           a.zip64End = true;
           a.locatorDisk = 0x0c000000;
         });
       },
       "read zip: archives on several disks are not supported"},
      {"a Zip64 locator that counts two disks",
       [] {
         return faulty([](RawArchive& a) {
           a.zip64End = true;
           a.locatorDisks = 2;
         });
       },
       "read zip: archives on several disks are not supported"},
      {"an entry on another disk", [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).disk = 1; }); },
       "read zip: archives on several disks are not supported"},
      {"a Zip64 locator that points at no record",
       [] {
         return faulty([](RawArchive& a) {
           a.zip64End = true;
           a.locatorOffset = 7;
         });
       },
       "read zip: Zip64 end record missing"},
      {"a Zip64 locator in a file too short for the record",
       [] {
         // The locator gives the offset 0xFFFFFFFFFFFFFFF0, 16 below 2^64. Adding the record's 56
         // bytes in 64 bits would wrap round to 40, which seems to fit in this file of 42 bytes,
         // so the bounds check must not rest on that sum.
         std::string bytes("PK\x06\x07\0\0\0\0\xf0\xff\xff\xff\xff\xff\xff\xff\x01\0\0\0", 20);
         // An end record of zeros, for an archive without entries, completes the 42 bytes and lets
         // the reader get as far as the locator.
         bytes += std::string("PK\x05\x06", 4) + std::string(18, '\0');
         return bytes;
       },
       "read zip: Zip64 end record missing"},
      {"a Zip64 end record that counts more entries than the end record",
       [] {
         return faulty([](RawArchive& a) {
           a.zip64End = true;
           // The end record keeps its ordinary count, which is not the 0xFFFF marker, so both
           // counts claim to be true and the reader cannot choose between them.
           a.zip64Count = a.entries.size() + 1;
         });
       },
       "read zip: Zip64 end record disagrees with the end record"},
      {"an end record that counts fewer entries than the Zip64 end record",
       [] {
         return faulty([](RawArchive& a) {
           a.zip64End = true;
           a.endCount = static_cast<std::uint16_t>(a.entries.size() - 1);
         });
       },
       "read zip: Zip64 end record disagrees with the end record"},
      {"a second end record after the archive's own, for an empty archive",
       [] { return faulty([](RawArchive&) {}) + std::string("PK\x05\x06", 4) + std::string(18, '\0'); },
       "read zip: more than one end record describes a central directory"},
      {"a comment that repeats the end record",
       [] {
         const std::string bytes = faulty([](RawArchive&) {});
         // The directory lies before the comment, so adding one does not move it and the copied
         // record still describes it correctly. That sets this row apart from the comment that is
         // taken above, whose signature is followed by plain text.
         return faulty([&](RawArchive& a) { a.comment = bytes.substr(endRecord(bytes)); });
       },
       "read zip: more than one end record describes a central directory"},
      {"a central directory beyond the end of the file",
       [] {
         std::string bytes = faulty([](RawArchive&) {});
         // Overwrites the directory's offset with one far past the end of this small file.
         put32(bytes, endRecord(bytes) + 16, 0x7FFFFFF0);
         return bytes;
       },
       "read zip: central directory beyond the end of the archive"},
      {"more entries counted than the directory has room for",
       [] { return faulty([](RawArchive& a) { a.endCount = 200; }); }, "read zip: central directory damaged"},
      {"a central header without its signature",
       [] {
         std::string bytes = faulty([](RawArchive&) {});
         const std::size_t directory = bytes.find(std::string("PK\x01\x02", 4));
         // Changes the fourth byte of the first central header's signature; count, size and offset
         // in the end record still agree, so the fault shows when the header itself is read.
         bytes[directory + 3] = 'X';
         return bytes;
       },
       "read zip: central directory damaged"},
      {"a Zip64 field too short for the value it stands for",
       [] {
         return faulty([](RawArchive& a) {
           RawEntry& media = entryNamed(a, kMedia);
           // 0xFFFFFFFF refers the reader to a Zip64 field for the real size. The field given has
           // id 1 and length 0, so the eight bytes of that size are not there.
           media.compressedSize = 0xFFFFFFFFu;
           media.centralExtra = std::string("\x01\x00\x00\x00", 4);
         });
       },
       "read zip: central directory damaged"},
      {"a directory larger than its central headers",
       [] {
         std::string bytes = faulty([](RawArchive&) {});
         const std::size_t end = endRecord(bytes);
         // The two bytes land between the last central header and the end record, which moves to
         // end + 2. The size at its offset 12 grows by the same two, so the directory still
         // reaches up to the record and the fault lies in the leftover bytes alone.
         bytes.insert(end, "xy");
         bytes[end + 2 + 12] = static_cast<char>(bytes[end + 2 + 12] + 2);  // below 256: no carry
         return bytes;
       },
       "read zip: central directory damaged"},
      {"a central extra field longer than the room for it",
       [] {
         // The field's length bytes 05 05 claim 1285 bytes, and one follows.
         return faulty([](RawArchive& a) { entryNamed(a, kMedia).centralExtra = std::string("\x55\x54\x05\x05\x01", 5); });
       },
       "read zip: central directory damaged"},
      {"bytes after a central extra field that make no field and are not padding",
       [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).centralExtra = std::string("VT\x0b", 3); }); },
       "read zip: central directory damaged"},
      {"an end record that counts fewer entries than the directory holds",
       [] {
         // The directory's size still covers each header, so a whole central header is left over
         // when the count is used up. Leftover bytes that are no header, as in the "xy" row, get
         // the message for a damaged directory instead.
         return faulty([](RawArchive& a) { a.endCount = static_cast<std::uint16_t>(a.entries.size() - 1); });
       },
       "read zip: central directory holds more entries than the end record counts"},
      {"an end record that leaves the last central header out of count and size",
       [] {
         std::string bytes = faulty([](RawArchive&) {});
         const std::size_t end = endRecord(bytes);
         // One byte is enough for the count because the package has far fewer than 256 entries;
         // likewise two bytes are enough for the directory's size below.
         const std::size_t count = static_cast<unsigned char>(bytes[end + 10]);
         bytes[end + 8] = bytes[end + 10] = static_cast<char>(count - 1);
         const std::uint32_t size = static_cast<unsigned char>(bytes[end + 12]) |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[end + 13])) << 8;
         // A central header is 46 fixed bytes and the name, here 46 + 16 = 62. Count and size now
         // agree with each other, and the header left out shows as a gap between the directory's
         // stated end and the end record.
         put32(bytes, end + 12, size - static_cast<std::uint32_t>(46 + kMedia.size()));
         return bytes;
       },
       "read zip: central directory holds more entries than the end record counts"},
      {"a NUL in a name",
       [] {
         return faulty([](RawArchive& a) {
           RawEntry& media = entryNamed(a, kMedia);
           // Both headers get the same name, so that the NUL is the fault found and not a mismatch
           // of the two. The length 17 keeps the text from ending at the NUL.
           media.name = media.localName = std::string("word/media/x\0.bin", 17);
         });
       },
       "read zip: entry name holds a NUL byte"},
      {"declared sizes beyond the document's budget",
       [] {
         return faulty([](RawArchive& a) {
           for (const char* name : {"word/media/big1.bin", "word/media/big2.bin"}) {
             RawEntry big = docxtest::deflatedEntry(name, "abc");
             // 3 GiB each is below the 4 GiB limit, the two together are 6 GiB. The data is a few
             // bytes, so the refusal has to come from adding up the declared sizes, without
             // inflating anything.
             big.size = std::uint64_t{3} << 30;
             big.zip64 = true;
             a.entries.push_back(big);
           }
         });
       },
       "read zip: entries larger than 4 GiB in all once inflated"},

      // One entry's headers.
      {"an encrypted entry", [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).flags |= 0x0001; }); },
       "read word/media/x.bin: encrypted entries are not supported"},
      {"a central header that points beside its local header",
       [] {
         return faulty([](RawArchive& a) {
           // One byte past the true start, where the local signature no longer matches.
           entryNamed(a, kMedia).offset = a.localOffset(indexOf(a, kMedia)) + 1;
         });
       },
       "read word/media/x.bin: local header missing"},
      {"a local header of another name",
       [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).localName = "word/media/y.bin"; }); },
       "read word/media/x.bin: local header does not match the central directory"},
      {"a local Zip64 field that disagrees with the central header",
       [] {
         RawArchive a = package();
         entryNamed(a, kMedia).zip64 = true;
         std::string bytes = a.bytes();
         // The local header's 30 fixed bytes and the name come before its extra field. In the
         // field, id and length take 4 bytes and the uncompressed size 8, so the compressed size
         // starts at byte 12.
         const std::size_t field = a.localOffset(indexOf(a, kMedia)) + 30 + kMedia.size();
         // Patched in the finished bytes so that the central header keeps the right value and the
         // two disagree.
         bytes[field + 4 + 8] = static_cast<char>(bytes[field + 4 + 8] + 1);  // the compressed size
         return bytes;
       },
       "read word/media/x.bin: local header does not match the central directory"},
      {"a local header beside a data descriptor that says another CRC",
       [] {
         RawArchive a = package();
         entryNamed(a, kMedia).flags |= 0x0008;
         std::string bytes = a.bytes();
         // Offset 14 of a local header holds its CRC. Flipping a bit in the finished bytes leaves
         // the central header and the descriptor behind the data as they were.
         bytes[a.localOffset(indexOf(a, kMedia)) + 14] ^= 1;
         return bytes;
       },
       "read word/media/x.bin: local header does not match the central directory"},
      {"data that runs into the central directory",
       [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).compressedSize += 1000; }); },
       "read word/media/x.bin: data runs into the central directory"},
      {"an entry that lies within the data of another",
       [] {
         return faulty([](RawArchive& a) {
           const RawEntry inner = docxtest::deflatedEntry("word/media/inner.bin", std::string(5000, 'z'));
           RawEntry& outer = entryNamed(a, kMedia);
           // The outer entry's stored data is a complete local record, header and data, followed
           // by a few more bytes. Both entries are therefore well formed when looked at alone, and
           // comparing their ranges is what shows the fault.
           outer = docxtest::storedEntry(kMedia, docxtest::localRecord(inner) + "after");
           RawEntry shadow = inner;
           // Adds a central header without a second local record; the record it stands for is the
           // one inside the outer entry.
           shadow.writeLocal = false;
           // The outer entry's data begins after its 30 fixed bytes and its name, and there the
           // inner local header starts.
           shadow.offset = a.localOffset(indexOf(a, kMedia)) + 30 + kMedia.size();
           a.entries.push_back(shadow);
         });
       },
       "read word/media/inner.bin: overlaps the data of word/media/x.bin"},
      {"two central headers of one local header",
       [] {
         return faulty([](RawArchive& a) {
           // A copy, not a reference, since the push_back below may move the entries. The copy has
           // the same name too, yet the message expected is the overlap, so the ranges must be
           // checked before duplicate names.
           RawEntry again = entryNamed(a, kMedia);
           again.writeLocal = false;
           again.offset = a.localOffset(indexOf(a, kMedia));
           a.entries.push_back(again);
         });
       },
       "read word/media/x.bin: overlaps the data of word/media/x.bin"},

      // One entry's data: parts are read as the package opens, media when
      // the save copies them.
      {"a part beyond the part limit",
       [] {
         // One byte over 268435456. Just the declared size grows, so the part must be refused by
         // what the directory says, before its data is compared with it.
         return faulty([](RawArchive& a) { entryNamed(a, "word/document.xml").size = (std::uint64_t{256} << 20) + 1; });
       },
       "read word/document.xml: part larger than 256 MiB once inflated"},
      {"a part's CRC",
       [] { return faulty([](RawArchive& a) { entryNamed(a, "word/document.xml").crc ^= 1; }); },
       "read word/document.xml: CRC error"},
      {"an unknown compression method",
       [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).method = 12; }); },
       "{copy}read word/media/x.bin: compression method 12 not supported"},
      {"a stored entry whose sizes differ",
       [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).size += 1; }); },
       "{copy}read word/media/x.bin: size differs from the directory"},
      {"a stored entry's CRC", [] { return faulty([](RawArchive& a) { entryNamed(a, kMedia).crc ^= 1; }); },
       "{copy}read word/media/x.bin: CRC error"},
      {"a size Deflate cannot make of the data",
       [] { return faultyDeflatedMedia([](RawEntry& e) { e.size = (e.compressedSize + 1) * 1032; }); },
       "{copy}read word/media/x.bin: size larger than its compressed data can hold"},
      {"compressed data that does not inflate",
       [] { return faultyDeflatedMedia([](RawEntry& e) { e.data = std::string(e.data.size(), '\xff'); }); },
       "{copy}read word/media/x.bin: compressed data damaged"},
      {"compressed data cut short",
       [] {
         return faultyDeflatedMedia([](RawEntry& e) {
           e.data.resize(e.data.size() / 2);
           // The directory gives the shortened length, so the headers agree with the data and the
           // fault lies in the stream, which stops before its last block is complete.
           e.compressedSize = e.data.size();
         });
       },
       "{copy}read word/media/x.bin: compressed data ends early"},
      {"stored blocks without a last one",
       [content] {
         return faultyDeflatedMedia([&](RawEntry& e) {
           const auto n = static_cast<unsigned>(content.size());
           // A zero byte opens a stored block that is not the last, then come the length and its
           // complement, low byte first. For 6092 bytes, 0x17CC, that is CC 17 33 E8. The block
           // yields the whole content with the right size and CRC, so a reader that stops at the
           // declared size would miss that the stream never ends.
           e.data = std::string{'\0', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8),
                                static_cast<char>(~n & 0xFF), static_cast<char>((~n >> 8) & 0xFF)} +
                    content;
           e.compressedSize = e.data.size();
         });
       },
       "{copy}read word/media/x.bin: compressed data ends early"},
      {"more data than declared", [] { return faultyDeflatedMedia([](RawEntry& e) { e.size -= 1; }); },
       "{copy}read word/media/x.bin: more data than the directory declares"},
      {"less data than declared", [] { return faultyDeflatedMedia([](RawEntry& e) { e.size += 1; }); },
       "{copy}read word/media/x.bin: size differs from the directory"},
      {"a deflated entry's CRC", [] { return faultyDeflatedMedia([](RawEntry& e) { e.crc ^= 1; }); },
       "{copy}read word/media/x.bin: CRC error"},

      // Names of the package.
      {"an entry without a name",
       [] { return faulty([](RawArchive& a) { a.entries.push_back(docxtest::storedEntry("", "x")); }); },
       "entry without a name"},
      {"two entries of one name",
       [] { return faulty([](RawArchive& a) { a.entries.push_back(docxtest::storedEntry(kMedia, "again")); }); },
       "duplicate entry word/media/x.bin"},
      {"names equal but for case",
       [] {
         return faulty([](RawArchive& a) { a.entries.push_back(docxtest::storedEntry("word/Media/X.bin", "again")); });
       },
       "duplicate entry word/Media/X.bin: differs from word/media/x.bin only in case"},
  };
}

// What opening and saving `bytes` ends with: "" when both succeed, else the
// first message.
std::string outcome(const std::string& bytes, const std::filesystem::path* file, const TempDir& dir) {
  // A null file selects the bytes in memory. Both ways must lead to the same message, apart from
  // the path that expand puts in.
  auto opened = file != nullptr ? Document::open(*file) : Document::openBytes(bytes);
  if (!opened) return opened.error().message();
  // Saving reads the entries that opening passed over, so faults in media data come out here. The
  // second call for a row writes over the first one's output, which the test does not look at.
  Status saved = (*opened)->save(dir / "out.docx");
  if (!saved) return saved.error().message();
  return "";
}

std::string expand(std::string message, const std::string& copy) {
  // The 6 is the length of the marker. A message without the marker comes back unchanged, which
  // covers both the empty one and the faults found on opening.
  if (const std::size_t at = message.find("{copy}"); at != std::string::npos) message.replace(at, 6, copy);
  return message;
}

TEST(ZipInputTest, FaultyArchivesAreRefusedWithTheirReason) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.fault);
    // A new directory for each row, so no input or output of an earlier row can affect the next.
    TempDir dir;
    const std::string bytes = row.archive();
    const std::filesystem::path input = dir / "in.docx";
    docxtest::writeFile(input, bytes);
    // These are EXPECT checks, so a failing row does not keep the later ones from running.
    EXPECT_EQ(outcome(bytes, &input, dir), expand(row.message, "copy from " + utf8FromPath(input) + ": "));
    EXPECT_EQ(outcome(bytes, nullptr, dir), expand(row.message, ""));
  }
}

// Every way of reading an entry (whole, in pieces, a check, a copy) takes
// the same Deflate streams: a part read whole must not be taken when the
// same bytes copied or streamed are refused. The streams are one dynamic
// block that writes "aaaaa"; in the second, the last code-length repeat
// (six times the length 1) runs five lengths past the count the header
// declares, which zlib refuses and some decoders ignore.
TEST(ZipInputTest, EveryWayOfReadingTakesTheSameStreams) {
  struct Case {
    const char* stream;
    std::string hex;
    std::string message;  // "" when taken
  };
  // The streams are 15 bytes each and differ in the last two. The first byte, 05, has the final
  // bit set and block type 2, a dynamic block.
  const Case cases[] = {
      {"code lengths that fill the count", "05e0250100000000206ce5ff090001", ""},
      {"a repeat that runs past the count", "05e0250100000000206ce5ff091c04",
       "read word/media/x.bin: compressed data damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    std::string stream;
    for (std::size_t i = 0; i < c.hex.size(); i += 2) {
      // Two hex digits make one byte: "e0" gives 224.
      stream += static_cast<char>(std::stoi(c.hex.substr(i, 2), nullptr, 16));
    }
    const std::string bytes = faultyDeflatedMedia([&](RawEntry& e) {
      // Supplies the size 5 and the CRC that belong to "aaaaa". A decoder that let the second
      // stream through would thus pass the checks of size and CRC, and the stream itself is the
      // one thing left to refuse.
      RawEntry plain = docxtest::storedEntry(kMedia, "aaaaa");
      e.data = stream;
      e.compressedSize = stream.size();
      e.size = plain.size;
      e.crc = plain.crc;
    });
    auto zip = zip::ZipInput::open(bytes);
    ASSERT_TRUE(zip) << zip.error().message();
    // The variable zip does not hide the namespace here, because a name before :: is looked up
    // among namespaces and types. The pointer set in the loop stays good only if entries() hands
    // out the reader's own list and not a copy.
    const zip::ZipInput::Entry* media = nullptr;
    for (const auto& entry : (*zip)->entries()) {
      if (entry.name == kMedia) media = &entry;
    }
    ASSERT_NE(media, nullptr);
    // Serves the calls that return a Status; read() returns the content as well and is handled on
    // its own.
    auto messageOf = [](const Status& status) { return status ? std::string() : status.error().message(); };
    auto read = (*zip)->read(*media);
    EXPECT_EQ(read ? std::string() : read.error().message(), c.message);
    if (read) {
      EXPECT_EQ(*read, "aaaaa");
    }
    EXPECT_EQ(messageOf((*zip)->check(*media)), c.message);
    EXPECT_EQ(messageOf((*zip)->readInPieces(*media, [](std::string_view) {})), c.message);
    // The callback takes each piece and reports success, so an error in the result comes from the
    // entry and not from the writing side.
    EXPECT_EQ(messageOf((*zip)->copyProving(*media, [](std::string_view) { return Status{}; })), c.message);
  }
}

// A package is read where its entries lie, in any order: every read takes
// the bytes at its own offset, whatever was read before.
TEST(ZipInputTest, FileReaderReadsAtAnyOffset) {
  TempDir dir;
  const std::filesystem::path path = dir / "bytes.bin";
  std::string bytes;
  // The letter depends on the offset, so a read from the wrong place shows unless it is off by a
  // multiple of 26. Offset 70000 holds 'i', since 70000 % 26 is 8.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>('a' + i % 26);
  docxtest::writeFile(path, bytes);
  auto reader = zip::FileReader::open(path);
  ASSERT_TRUE(reader) << reader.error().message();
  EXPECT_EQ((*reader)->size(), bytes.size());
  struct Read {
    std::uint64_t offset;
    std::size_t size;
  };
  // Forwards, backwards, across the end, at it and past it.
  for (const Read read : {Read{70000, 5000}, Read{3, 10}, Read{99990, 100}, Read{100000, 8}, Read{200000, 8},
                          Read{0, 1}}) {
    std::string buffer(read.size, '\0');
    // Reading past the end is no error but gives a smaller count: 100 bytes asked at 99990 yield
    // 10, and at 100000 or beyond the count is 0.
    auto got = (*reader)->readAt(read.offset, buffer.data(), buffer.size());
    ASSERT_TRUE(got) << got.error().message();
    // substr shortens a read across the end by itself but throws for an offset beyond the size, as
    // with 200000, hence the test first.
    const std::string expected = read.offset < bytes.size() ? bytes.substr(read.offset, read.size) : std::string();
    EXPECT_EQ(buffer.substr(0, *got), expected) << "at " << read.offset;
  }
  EXPECT_FALSE(zip::FileReader::open(dir / "missing.bin"));
  // A directory can exist under the path and must still be refused as a file.
  EXPECT_FALSE(zip::FileReader::open(dir.path()));
}

// A file that shrinks while it is read: before the directory is read, and
// after, under an entry's data.
TEST(ZipInputTest, FileThatShrinksUnderTheReaderIsRefused) {
  TempDir dir;
  const std::filesystem::path path = dir / "in.docx";
  const std::string bytes = package().bytes();

  docxtest::writeFile(path, bytes);
  auto reader = zip::FileReader::open(path);
  ASSERT_TRUE(reader) << reader.error().message();
  // The reader is open before the file is cut, so the 10 bytes go missing between opening the file
  // and reading the end record. The message must name the change, not call the file something
  // other than a ZIP archive.
  std::filesystem::resize_file(path, bytes.size() - 10);
  auto opened = zip::ZipInput::open(std::move(*reader));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "read zip: the file changed while it was read");

  docxtest::writeFile(path, bytes);
  // The file is whole again at this point, so the directory is read completely before the next
  // cut.
  auto zip = zip::ZipInput::openFile(path);
  ASSERT_TRUE(zip) << zip.error().message();
  const RawArchive archive = package();
  // The cut falls 100 bytes into the media entry: 46 for header and name, then 54 of its 6092
  // bytes of data. The central directory is gone from the file as well, so the entries below come
  // from what opening has already read.
  std::filesystem::resize_file(path, archive.localOffset(indexOf(archive, kMedia)) + 100);
  for (const auto& entry : (*zip)->entries()) {
    if (entry.name != kMedia) continue;
    // check() has to go back to the file for the data, which is where the missing bytes are
    // noticed.
    Status checked = (*zip)->check(entry);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), "read word/media/x.bin: the file ends within the entry");
  }
}

}  // namespace
}  // namespace imgfill::docx
