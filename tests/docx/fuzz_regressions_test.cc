// Inputs found by fuzzing the package reader (fuzz/open_package_fuzz.cc),
// kept so that what they showed stays fixed.
//
// A package whose media entry is damaged (compressed data that does not
// inflate, or bytes that do not match the entry's CRC) opens, because
// opening leaves media unread; saving copies the entry as it is. The save
// must notice before the new file takes anyone's place: once, a broken
// output document was left behind and only the check afterwards failed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/document.h"
#include "support/docx/fixture.h"

namespace imgfill::docx {
namespace {

using docxtest::DocxBuilder;
using docxtest::TempDir;

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Flips a few bytes inside the data of entry `name`, leaving its headers (and
// so its recorded CRC) as they are.
std::string damageEntry(std::string zip, const std::string& name) {
  const std::string signature("PK\x03\x04", 4);
  for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
    const std::size_t nameLength = littleEndian(zip, at + 26, 2);
    const std::size_t extraLength = littleEndian(zip, at + 28, 2);
    if (zip.compare(at + 30, nameLength, name) != 0) continue;
    const std::size_t data = at + 30 + nameLength + extraLength;
    EXPECT_LT(data + 16, zip.size());
    for (std::size_t i = data + 10; i < data + 16; ++i) zip[i] = static_cast<char>(zip[i] ^ 0x5A);
    return zip;
  }
  ADD_FAILURE() << "no entry " << name;
  return zip;
}

struct damagedCase {
  const char* name;
  std::string bytes;
};

std::vector<damagedCase> damagedPackages() {
  const std::string png = docxtest::pngBytes(40, 30);
  DocxBuilder deflated;
  deflated.body(docxtest::textParagraph("picture")).media("image1.png", png);
  DocxBuilder stored;
  stored.body(docxtest::textParagraph("picture")).media("image1.png", png).stored("word/media/image1.png");
  return {
      {"fuzzInput", docxtest::readFile(std::filesystem::path(IMGFILL_SOURCE_DIR) / "tests" / "docx" /
                                       "fuzz_inputs" / "damaged_deflated_media.docx")},
      {"deflatedMedia", damageEntry(deflated.bytes(), "word/media/image1.png")},
      {"storedMedia", damageEntry(stored.bytes(), "word/media/image1.png")},
  };
}

// A damaged entry is refused by the open or by the save, and a refused save
// leaves nothing at its path: neither a new output nor a replaced input.
TEST(DamagedMediaTest, IsRefusedAndLeavesNothingBehind) {
  for (const damagedCase& c : damagedPackages()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    auto opened = Document::openBytes(c.bytes);
    if (!opened) {
      EXPECT_FALSE(opened.error().message().empty());
      continue;
    }
    TempDir dir;
    auto saved = (*opened)->save(dir / "out.docx");
    ASSERT_FALSE(saved) << "a damaged entry reached a saved document";
    EXPECT_FALSE(saved.error().message().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.docx"));

    docxtest::writeFile(dir / "in.docx", c.bytes);
    auto reopened = Document::open(dir / "in.docx");
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_FALSE((*reopened)->save(dir / "in.docx"));
    EXPECT_EQ(docxtest::readFile(dir / "in.docx"), c.bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file is left beside the input";
  }
}

}  // namespace
}  // namespace imgfill::docx
