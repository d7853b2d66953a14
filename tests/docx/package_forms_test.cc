// Less common but valid package forms: pictures of every size the writer
// splits into blocks, other encodings, deep nesting, duplicate names.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "docx/document.h"
#include "support/docx/fixture.h"
#include "support/docx/resource_limit.h"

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
    ASSERT_TRUE((*opened)->addPicture((*opened)->body().child("w:p"), file, 1, 1));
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
  ASSERT_TRUE((*opened)->addPicture((*opened)->body().child("w:p"), dir / "a.png", 1, 1));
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

#if defined(__SANITIZE_ADDRESS__)
#define IMGFILL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMGFILL_ADDRESS_SANITIZER 1
#endif
#endif

// The sanitizer reserves terabytes of address space: no limit fits it.
#if defined(__unix__) && !defined(IMGFILL_ADDRESS_SANITIZER)
// A part that inflates to more than memory allows fails the open; the
// program goes on.
TEST(PackageForms, PartLargerThanMemoryFailsTheOpen) {
  std::string bytes = DocxBuilder()
                          .body(docxtest::textParagraph("x"))
                          .part("word/settings.xml", std::string(96u << 20, ' '))
                          .bytes();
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
#endif

}  // namespace
}  // namespace imgfill::docx
