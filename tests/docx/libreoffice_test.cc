// A real word processor reads what we write: LibreOffice converts a saved
// document to PDF, and poppler's tools find its text and our picture.
// Takes a few seconds; skipped where LibreOffice is not installed.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "package/document.h"
#include "support/docx/fixture.h"
#include "support/docx/picture_bytes.h"
#include "support/reader/document_reader.h"

namespace imgfill::docx {
namespace {

using docxtest::TempDir;

TEST(LibreOffice, ConvertsASavedDocumentWithItsTextAndPicture) {
  IMGFILL_REQUIRE_TOOLS("soffice", "pdftotext", "pdfimages");
  TempDir dir;
  docxtest::realisticDocument().writeTo(dir / "in.docx");
  docxtest::writeFile(dir / "picture.png", docxtest::pngBytes(40, 20, 0xcc3333));

  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  pugi::xml_node last = (*opened)->body().last_child().previous_sibling("w:p");
  ASSERT_TRUE(last);
  // 40 x 20 pixels shown 2 x 1 inches: 20 pixels per inch in the PDF.
  ASSERT_TRUE(docxtest::addPictureFile(**opened, last, dir / "picture.png", 2.0, 1.0));
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));

  const std::filesystem::path pdf = readertest::convertToPdf(dir / "out.docx", dir.path(), dir / "lo");
  ASSERT_TRUE(std::filesystem::exists(pdf));

  std::string text = readertest::pdfText(pdf);
  for (const char* words : {"Report & summary", "Before", "after", "cell one", "cell two", "tabbed",
                            "Closing words.", "Header text", "Footer text", "Text box words"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words << " in:\n" << text;
  }

  const readertest::PdfImages listed = readertest::listPdfImages(pdf);
  const std::string& listing = listed.listing;
  int ours = 0;
  for (const auto& image : listed.images) {
    if (image.width == 40 && image.height == 20) {
      ++ours;
      EXPECT_EQ(image.xPpi, 20) << listing;
    }
  }
  EXPECT_EQ(ours, 1) << listing;
}

}  // namespace
}  // namespace imgfill::docx
