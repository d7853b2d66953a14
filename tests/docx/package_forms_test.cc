// Less common but valid package forms: pictures of every size the writer
// splits into blocks, other encodings, deep nesting, duplicate names.
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <libdeflate.h>

#include "package/document.h"
#include "support/docx/fixture.h"
#include "support/docx/picture_bytes.h"
#include "support/docx/resource_limit.h"
#include "support/sanitizers.h"

namespace imgfill::docx {
namespace {

using docxtest::DocxBuilder;
using docxtest::TempDir;

std::string noise(std::size_t size) {
  std::string out;
  out.reserve(size);
  std::uint32_t state = 2463534242u;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    out += static_cast<char>(state);
  }
  return out;
}

// New pictures are written as Deflate streams of stored blocks of at most
// 65535 bytes: sizes around the block boundary and the empty file.
TEST(PackageForms, PicturesOfEverySizeInflateToTheirBytes) {
  TempDir dir;
  auto opened = Document::openBytes(DocxBuilder().body(docxtest::paragraph("")).bytes());
  ASSERT_TRUE(opened);
  const std::size_t sizes[] = {0, 1, 65534, 65535, 65536, 131070, 200001};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::filesystem::path file = dir / ("p" + std::to_string(i) + ".png");
    docxtest::writeFile(file, noise(sizes[i]));
    ASSERT_TRUE(docxtest::addPictureFile(**opened, (*opened)->body().child("w:p"), file, 1, 1));
  }
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));
  ASSERT_TRUE(verifyDocument(dir / "out.docx"));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i]);
    std::string part = "word/media/image" + std::to_string(i + 1) + ".png";
    EXPECT_EQ(docxtest::compressionMethod(dir / "out.docx", part), 8);
    EXPECT_EQ(docxtest::readEntry(dir / "out.docx", part), noise(sizes[i]));
  }
}

// UTF-8 text of Basic Multilingual Plane characters as UTF-16LE with a
// byte order mark.
std::string utf16le(const std::string& utf8) {
  std::string out("\xFF\xFE", 2);
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned code = c;
    std::size_t length = 1;
    if (c >= 0xE0) {
      code = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu);
      length = 3;
    } else if (c >= 0xC0) {
      code = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu);
      length = 2;
    }
    out += static_cast<char>(code & 0xFF);
    out += static_cast<char>(code >> 8);
    i += length;
  }
  return out;
}

TEST(PackageForms, Utf16PartIsWrittenBackAsUtf8) {
  TempDir dir;
  DocxBuilder builder;
  std::string utf8 = builder.body(docxtest::textParagraph("图 picture")).documentXml();
  utf8.replace(utf8.find("encoding=\"UTF-8\""), 16, "encoding=\"UTF-16\"");
  builder.part("word/document.xml", utf16le(utf8)).writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));
  std::string saved = docxtest::readEntry(dir / "out.docx", "word/document.xml");
  EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document"));
  EXPECT_NE(saved.find("<w:t>图 picture</w:t>"), std::string::npos) << saved;
}

TEST(PackageForms, DeepNestingNeitherCrashesNorLosesElements) {
  TempDir dir;
  const int depth = 100000;
  std::string nested;
  for (int i = 0; i < depth; ++i) nested += "<w:sdt>";
  nested += "<w:t>deep</w:t>";
  for (int i = 0; i < depth; ++i) nested += "</w:sdt>";
  DocxBuilder().body(docxtest::paragraph(nested)).writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));
  ASSERT_TRUE(verifyDocument(dir / "out.docx"));
  std::string saved = docxtest::readEntry(dir / "out.docx", "word/document.xml");
  EXPECT_NE(saved.find(nested), std::string::npos);
}

TEST(PackageForms, DirectoryEntriesStayAndAreNoMedia) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(1, 1));
  DocxBuilder()
      .body(docxtest::paragraph(""))
      .part("word/media/", "")
      .media("image1.png", docxtest::pngBytes(2, 2))
      .writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(docxtest::addPictureFile(**opened, (*opened)->body().child("w:p"), dir / "a.png", 1, 1));
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));
  ASSERT_TRUE(verifyDocument(dir / "out.docx"));
  EXPECT_TRUE(docxtest::hasEntry(dir / "out.docx", "word/media/"));
  EXPECT_TRUE(docxtest::hasEntry(dir / "out.docx", "word/media/image2.png"));
}

TEST(PackageForms, NamesThatMeetAfterBackslashConversionFail) {
  std::string bytes = DocxBuilder()
                          .body(docxtest::textParagraph("x"))
                          .part("word/media/a.png", "one")
                          .part("word\\media\\a.png", "two")
                          .bytes();
  auto opened = Document::openBytes(bytes);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "duplicate entry word/media/a.png");
}

// The sanitizer reserves terabytes of address space: no limit fits it.
#if defined(__unix__) && !defined(IMGFILL_ADDRESS_SANITIZER)
// A parsed part that inflates to more than memory allows fails the open;
// the program goes on. (Parts that are not parsed are only scanned, piece by
// piece, and cost no memory: see below.)
TEST(PackageForms, PartLargerThanMemoryFailsTheOpen) {
  std::string bytes = DocxBuilder().body(docxtest::textParagraph(std::string(96u << 20, 'x'))).bytes();
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  auto opened = [&] {
    const docxtest::ResourceLimit limit(RLIMIT_AS, pages * 4096 + (48u << 20));
    return Document::openBytes(bytes);
  }();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "out of memory");
}

// An XML part that is only looked at for drawing ids is never held whole:
// one as large as the memory left opens all the same, and its ids count.
TEST(PackageForms, UnparsedPartIsScannedInPieces) {
  std::string filler(64u << 20, ' ');
  filler.replace(filler.size() / 2, 30, "<wp:docPr id=\"1\" name=\"x\"/>");
  std::string bytes = DocxBuilder().body(docxtest::textParagraph("x")).part("word/settings.xml", filler).bytes();
  filler = std::string();
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  auto opened = [&] {
    const docxtest::ResourceLimit limit(RLIMIT_AS, pages * 4096 + (48u << 20));
    return Document::openBytes(bytes);
  }();
  ASSERT_TRUE(opened) << opened.error().message();
}
#endif

// A ZIP archive of `entries` (all deflated) plus `bigName` holding `bigSize`
// spaces, written here rather than by the fixture: deflating a few hundred
// megabytes of one byte takes libdeflate a fraction of a second.
std::string zipWithLargePart(const std::map<std::string, docxtest::FixtureEntry>& entries,
                             const std::string& bigName, std::size_t bigSize) {
  auto put16 = [](std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  };
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(1), libdeflate_free_compressor);
  std::string archive, directory;
  std::uint16_t count = 0;
  auto add = [&](const std::string& name, const std::string& bytes) {
    std::string packed(libdeflate_deflate_compress_bound(compressor.get(), bytes.size()), '\0');
    packed.resize(libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(), packed.data(),
                                              packed.size()));
    const std::uint32_t crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    const auto offset = static_cast<std::uint32_t>(archive.size());
    std::string header;
    put16(header, 20);  // version needed
    put16(header, 0);   // flags
    put16(header, 8);   // deflate
    put32(header, 0);   // time and date
    put32(header, crc);
    put32(header, static_cast<std::uint32_t>(packed.size()));
    put32(header, static_cast<std::uint32_t>(bytes.size()));
    put16(header, static_cast<unsigned>(name.size()));
    put16(header, 0);  // extra field
    put32(archive, 0x04034b50);
    archive += header + name + packed;
    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by
    directory += header;
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += name;
    ++count;
  };
  for (const auto& [name, entry] : entries) {
    if (name != bigName) add(name, entry.bytes);
  }
  add(bigName, std::string(bigSize, ' '));
  const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, count);
  put16(archive, count);
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directoryOffset);
  put16(archive, 0);
  return archive;
}

// A zip bomb: a few hundred kilobytes whose parts inflate far beyond any
// real document are refused by their directory size, before inflating.
TEST(PackageForms, PartsBeyondTheCapAreRefusedBeforeInflating) {
  const auto entries = DocxBuilder().body(docxtest::textParagraph("x")).entries();
  for (const char* part : {"word/document.xml", "word/footer9.xml"}) {
    SCOPED_TRACE(part);
    const std::string bytes = zipWithLargePart(entries, part, (std::size_t{256} << 20) + 1);
    EXPECT_LT(bytes.size(), 1u << 20);
    auto opened = Document::openBytes(bytes);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "read " + std::string(part) + ": part larger than 256 MiB once inflated");
  }
}

// Some libraries write no relationships part for a main part that has no
// relationships; readers take it as empty. A picture then brings the part,
// with the content type of relationship parts where that is missing.
TEST(PackageForms, MainPartWithoutRelationshipsOpensAndGetsThemWithAPicture) {
  TempDir dir;
  for (const bool relsDefault : {true, false}) {
    SCOPED_TRACE(relsDefault);
    DocxBuilder builder;
    builder.body(docxtest::textParagraph("x")).without("word/_rels/document.xml.rels");
    if (!relsDefault) {
      builder.part("[Content_Types].xml",
                   std::string(docxtest::kXmlDeclaration) +
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Override PartName=\"/_rels/.rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Override PartName=\"/word/document.xml\" ContentType=\"" +
                       docxtest::kDocumentContentType + "\"/></Types>");
    }
    builder.writeTo(dir / "in.docx");
    auto opened = Document::open(dir / "in.docx");
    ASSERT_TRUE(opened) << opened.error().message();

    ASSERT_TRUE((*opened)->save(dir / "plain.docx"));
    EXPECT_FALSE(docxtest::hasEntry(dir / "plain.docx", "word/_rels/document.xml.rels"));

    docxtest::writeFile(dir / "p.png", docxtest::pngBytes(4, 4));
    ASSERT_TRUE(docxtest::addPictureFile(**opened, (*opened)->body().first_child(), dir / "p.png", 1, 1));
    ASSERT_TRUE((*opened)->save(dir / "out.docx"));
    ASSERT_TRUE(verifyDocument(dir / "out.docx"));
    const std::string rels = docxtest::readEntry(dir / "out.docx", "word/_rels/document.xml.rels");
    EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos) << rels;
    EXPECT_NE(rels.find("Target=\"media/image1.png\""), std::string::npos) << rels;
    const std::string types = docxtest::readEntry(dir / "out.docx", "[Content_Types].xml");
    EXPECT_NE(types.find("Extension=\"rels\""), std::string::npos) << types;
  }
}

}  // namespace
}  // namespace imgfill::docx
