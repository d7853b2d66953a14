// The bytes of a written archive, pinned. Documents are compared and cached
// by their bytes, so a package saved today must be the package saved by
// earlier versions: for every way an input can lay out its entries
// (tests/docx/zip_layouts/make_inputs.py makes them), copying each entry and
// adding a part and a picture must give the archive kept next to it, byte
// for byte apart from the times of the entries written afresh (the added
// ones and the directories, which carry the time of the run). Stored
// entries stay stored, their bytes as they were.
//
// IMGFILL_WRITE_ZIP_LAYOUTS=1 writes the expected archives instead of
// comparing (for a deliberate change of the layout, reviewed by hand).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "zip/crc32.h"
#include "zip/zip_input.h"
#include "zip/zip_output.h"
#include "platform/pending_file.h"
#include "support/docx/fixture.h"
#include "support/files/temp_dir.h"

namespace imgfill::docx {
namespace {

const std::filesystem::path kLayouts = std::filesystem::path(IMGFILL_SOURCE_DIR) / "tests/docx/zip_layouts";

std::string readBytes(const std::filesystem::path& path) { return docxtest::readFile(path); }

std::uint16_t get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t get32(const std::string& b, std::size_t at) {
  return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}

// The archive with the DOS time and date of every entry written afresh set
// to zero, in both of its headers. Copied entries keep the time they had.
std::string withoutTimesOfTheRun(std::string b) {
  const std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return b;
  const std::uint16_t count = get16(b, end + 10);
  std::size_t at = get32(b, end + 16);
  for (std::uint16_t i = 0; i < count && at + 46 <= b.size(); ++i) {
    const std::size_t local = get32(b, at + 42);
    const std::size_t nameLength = get16(b, at + 28);
    const std::string name = b.substr(at + 46, nameLength);
    const bool afresh = name.find("added") != std::string::npos || (!name.empty() && name.back() == '/');
    if (!afresh) {
      at += 46 + nameLength + get16(b, at + 30) + get16(b, at + 32);
      continue;
    }
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, '\0');
    if (local + 14 <= b.size()) std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(local + 10), 4, '\0');
    at += 46 + get16(b, at + 28) + get16(b, at + 30) + get16(b, at + 32);
  }
  return b;
}

// A picture-like payload longer than one stored block (65,535 bytes).
std::string pictureBytes() {
  std::string bytes(70000, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Copies every entry of `input` in name order, adds a part and a picture,
// and returns the written archive.
std::string rewrite(const std::string& input, const testfiles::TempDir& dir) {
  auto zip = zip::ZipInput::open(input);
  EXPECT_TRUE(zip) << (zip ? "" : zip.error().message());
  if (!zip) return {};
  std::vector<const zip::ZipInput::Entry*> entries;
  for (const auto& entry : (*zip)->entries()) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->name < b->name; });

  // Large and varied enough that the level and the memory of the compressor
  // show in the bytes.
  std::string part = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\"urn:example:w\">";
  for (int i = 0; i < 6000; ++i) {
    part += "<w:p w:n=\"" + std::to_string(i) + "\"><w:t>" + std::string(static_cast<std::size_t>(i % 7 + 1), 'a' + i % 26) +
            std::to_string(i * i % 9973) + "</w:t></w:p>";
  }
  part += "</w:document>";
  const std::string picture = pictureBytes();

  PendingFile file;
  EXPECT_EQ(file.create(dir.path(), ".out"), 0);
  auto output = zip::ZipOutput::create(file);
  EXPECT_TRUE(output);
  if (!output) return {};
  for (const auto* entry : entries) {
    Status added = entry->isDirectory ? (*output)->addDirectory(entry->name)
                                      : (*output)->copyEntry(entry->name, **zip, *entry);
    EXPECT_TRUE(added) << entry->name << ": " << (added ? "" : added.error().message());
  }
  EXPECT_TRUE((*output)->addDeflated("word/added.xml", part));
  EXPECT_TRUE((*output)->addStoredBlocks("word/media/added.bin", picture, zip::crc32(picture)));
  Status closed = (*output)->close();
  EXPECT_TRUE(closed) << (closed ? "" : closed.error().message());
  EXPECT_EQ(file.publishNew(dir / "out.zip"), 0);
  return readBytes(dir / "out.zip");
}

class ZipLayout : public testing::TestWithParam<const char*> {};

TEST_P(ZipLayout, RewrittenArchiveIsTheKeptOne) {
  const std::string name = GetParam();
  const std::string input = readBytes(kLayouts / (name + ".zip"));
  ASSERT_FALSE(input.empty()) << "missing input " << name;
  testfiles::TempDir dir;
  const std::string written = withoutTimesOfTheRun(rewrite(input, dir));
  ASSERT_FALSE(written.empty());

  const std::filesystem::path expectedPath = kLayouts / (name + ".expected.zip");
  if (const char* write = std::getenv("IMGFILL_WRITE_ZIP_LAYOUTS"); write != nullptr && *write == '1') {
    std::ofstream(expectedPath, std::ios::binary) << written;
    GTEST_SKIP() << "wrote " << expectedPath;
  }
  const std::string expected = withoutTimesOfTheRun(readBytes(expectedPath));
  ASSERT_FALSE(expected.empty()) << "missing " << expectedPath;
  ASSERT_EQ(written.size(), expected.size());
  const auto differ = std::mismatch(written.begin(), written.end(), expected.begin());
  EXPECT_TRUE(differ.first == written.end())
      << "first difference at byte " << (differ.first - written.begin()) << " of " << written.size();

  // The written archive reads back: every entry inflates to its CRC.
  auto reread = zip::ZipInput::open(readBytes(dir / "out.zip"));
  ASSERT_TRUE(reread) << reread.error().message();
  for (const auto& entry : (*reread)->entries()) {
    if (entry.isDirectory) continue;
    Status checked = (*reread)->check(entry);
    EXPECT_TRUE(checked) << entry.name << ": " << (checked ? "" : checked.error().message());
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZipLayout,
                         testing::Values("odd_times", "plain", "stored", "descriptors", "extras_and_comments",
                                         "made_by_and_attributes", "directories_and_names", "level_flags",
                                         "zip64_fields", "directory_out_of_order", "raw_deflate_levels"));

// Every local header is read when the archive opens and must agree with the
// central directory: an archive whose entry lies elsewhere than its
// directory says, or names itself otherwise, does not open.
TEST(ZipInputTest, LocalHeaderThatDisagreesFailsTheOpen) {
  const std::string plain = readBytes(kLayouts / "plain.zip");
  ASSERT_FALSE(plain.empty());
  const std::size_t local = plain.find("word/media/image1.png") - 30;
  ASSERT_EQ(plain.substr(local, 4), std::string("PK\x03\x04"));
  const struct {
    const char* what;
    std::size_t at;
    char value;
  } cases[] = {
      {"signature", local, 'X'},
      {"name", local + 30 + 11, 'I'},
      {"method", local + 8, 0},
      {"checksum", local + 14, '\x5a'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = plain;
    damaged[c.at] = c.value;
    auto opened = zip::ZipInput::open(damaged);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message().find("word/media/image1.png"), std::string::npos)
        << opened.error().message();
  }
}

// A stored entry is copied as it lies and proven on the way: a changed
// byte fails the archive with the entry's name, and nothing of it is kept.
TEST(ZipOutputTest, StoredEntryThatDiffersFromItsChecksumFailsTheCopy) {
  std::string input = readBytes(kLayouts / "stored.zip");
  ASSERT_FALSE(input.empty());
  const std::string name = "word/media/image1.png";
  const std::size_t local = input.find(name) - 30;
  ASSERT_EQ(input.substr(local, 4), std::string("PK\x03\x04"));
  const std::size_t data = local + 30 + get16(input, local + 26) + get16(input, local + 28);
  input[data + 7] = static_cast<char>(input[data + 7] ^ 0x10);

  auto zip = zip::ZipInput::open(input);
  ASSERT_TRUE(zip) << zip.error().message();
  testfiles::TempDir dir;
  PendingFile file;
  ASSERT_EQ(file.create(dir.path(), ".out"), 0);
  auto output = zip::ZipOutput::create(file);
  ASSERT_TRUE(output);
  for (const auto& entry : (*zip)->entries()) ASSERT_TRUE((*output)->copyEntry(entry.name, **zip, entry));
  Status closed = (*output)->close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "read " + name + ": CRC error");
}

// More entries than the end record can count (65,535) need the Zip64 end
// record: an independent reader finds them all, and so does ours.
TEST(ZipOutputTest, MoreEntriesThanTheEndRecordCountsAreAllFound) {
  constexpr int kEntries = 70000;
  testfiles::TempDir dir;
  std::vector<std::string> names;
  names.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) names.push_back("word/media/image" + std::to_string(i) + ".png");
  const std::string bytes = "picture";
  {
    PendingFile file;
    ASSERT_EQ(file.create(dir.path(), ".out"), 0);
    auto output = zip::ZipOutput::create(file);
    ASSERT_TRUE(output);
    for (const auto& name : names) ASSERT_TRUE((*output)->addStoredBlocks(name, bytes, zip::crc32(bytes)));
    ASSERT_TRUE((*output)->close());
    ASSERT_EQ(file.publishNew(dir / "many.zip"), 0);
  }

  int error = 0;
  zip_t* archive = zip_open((dir / "many.zip").string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(archive, nullptr) << "error " << error;
  EXPECT_EQ(zip_get_num_entries(archive, 0), kEntries);
  zip_stat_t last;
  ASSERT_EQ(zip_stat_index(archive, kEntries - 1, 0, &last), 0);
  EXPECT_EQ(std::string(last.name), names.back());
  zip_discard(archive);
  // The Zip64 end record as archives have always had it: made by and
  // needed version 4.5, one disk, the count twice.
  const std::string written = readBytes(dir / "many.zip");
  const std::size_t record = written.rfind(std::string("PK\x06\x06", 4));
  ASSERT_NE(record, std::string::npos);
  EXPECT_EQ(written.substr(record + 4, 32),
            std::string("\x2c\0\0\0\0\0\0\0\x2d\0\x2d\0\0\0\0\0\0\0\0\0\x70\x11\x01\0\0\0\0\0"
                        "\x70\x11\x01\0\0\0\0\0",
                        32));

  auto reread = zip::ZipInput::openFile(dir / "many.zip");
  ASSERT_TRUE(reread) << reread.error().message();
  ASSERT_EQ((*reread)->entries().size(), static_cast<std::size_t>(kEntries));
  const auto& entry = (*reread)->entries().back();
  EXPECT_EQ(entry.name, names.back());
  auto content = (*reread)->read(entry);
  ASSERT_TRUE(content) << content.error().message();
  EXPECT_EQ(*content, bytes);
}

// Pictures are held and written a megabyte at a time, between parts whose
// headers are completed after their data: with pictures small and large
// (one under the size written at once, some on and across the boundaries of
// stored blocks, one over a megabyte) among small and large parts, an
// independent reader finds every entry where its headers say, whole.
TEST(ZipOutputTest, PicturesAmongPartsReadBackWhole) {
  std::vector<std::pair<std::string, std::string>> entries;  // name, bytes
  std::uint32_t state = 99;
  auto noise = [&state](std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 24);
    }
    return bytes;
  };
  const std::size_t pictureSizes[] = {10000, 16384, 65535, 65536, 70000, 200000, 1500000, 3, 300000};
  int part = 0;
  for (const std::size_t size : pictureSizes) {
    // A small part, and every third time one whose compressed data is
    // larger than what is held.
    const std::string text = part % 3 == 2 ? noise(150000) : "<p n=\"" + std::to_string(part) + "\"/>";
    entries.emplace_back("word/part" + std::to_string(part++) + ".xml", text);
    entries.emplace_back("word/media/image" + std::to_string(size) + ".bin", noise(size));
  }
  testfiles::TempDir dir;
  {
    PendingFile file;
    ASSERT_EQ(file.create(dir.path(), ".out"), 0);
    auto output = zip::ZipOutput::create(file);
    ASSERT_TRUE(output);
    for (const auto& [name, bytes] : entries) {
      if (name.ends_with(".xml")) {
        ASSERT_TRUE((*output)->addDeflated(name, bytes));
      } else {
        ASSERT_TRUE((*output)->addStoredBlocks(name, bytes, zip::crc32(bytes)));
      }
    }
    Status closed = (*output)->close();
    ASSERT_TRUE(closed) << closed.error().message();
    ASSERT_EQ(file.publishNew(dir / "mixed.zip"), 0);
  }

  int error = 0;
  zip_t* archive = zip_open((dir / "mixed.zip").string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(archive, nullptr) << "error " << error;
  ASSERT_EQ(zip_get_num_entries(archive, 0), static_cast<zip_int64_t>(entries.size()));
  for (zip_uint64_t i = 0; i < entries.size(); ++i) {
    const auto& [name, bytes] = entries[i];
    EXPECT_STREQ(zip_get_name(archive, i, 0), name.c_str());
    zip_file_t* entry = zip_fopen_index(archive, i, 0);
    ASSERT_NE(entry, nullptr) << name;
    std::string content(bytes.size() + 1, '\0');
    const zip_int64_t got = zip_fread(entry, content.data(), content.size());
    zip_fclose(entry);
    content.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    EXPECT_TRUE(content == bytes) << name << ": " << got << " bytes of " << bytes.size();
  }
  zip_discard(archive);
}

}  // namespace
}  // namespace imgfill::docx
