// A real word processor shows what the rewriting made: LibreOffice converts
// a filled document to PDF, poppler's tools find the text pieces and one
// image per placed placeholder at the size the picture was given.
// Takes a few seconds; skipped where LibreOffice is not installed.
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "placeholders/filled_document.h"
#include "support/docx/fixture.h"
#include "support/reader/document_reader.h"

namespace imgfill {
namespace {

using placeholderstest::LinkFailures;
using placeholderstest::LinkFiles;

using docxtest::TempDir;

// Pixels per inch of a picture shown at `emu` EMU.
double ppi(int pixels, long long emu) { return pixels / (static_cast<double>(emu) / 914400); }

TEST(LibreOfficeTest, FilledDocumentShowsEachPlacedPictureAtItsSize) {
  IMGFILL_REQUIRE_TOOLS("soffice", "pdftotext", "pdfimages");
  TempDir dir;
  docxtest::writeFile(dir / "small.png", docxtest::pngBytes(48, 24, 0xcc3333));
  docxtest::writeFile(dir / "wide.png", docxtest::pngBytes(1600, 200, 0x33cc33));
  docxtest::writeFile(dir / "broken.png", "<html>not an image</html>");
  const LinkFiles images{{"small", (dir / "small.png").string()},
                       {"wide", (dir / "wide.png").string()},
                       {"broken", (dir / "broken.png").string()}};
  const LinkFailures failures{{"lost", Error("download failed")}};

  placeholderstest::OpenedDocument doc(docxtest::DocxBuilder().body(
      docxtest::paragraph(docxtest::run("前文[图:small]中间[图:wide]后文", "<w:b/>")) +
      docxtest::textParagraph("Again [图:small] and [图:lost] and [图:broken] end")));
  ASSERT_TRUE(doc.ok());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(doc.rewriteAll({true, {}}, images, failures));
  testing::internal::GetCapturedStderr();
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);

  // The sizes the pictures were given, as written in the document.
  std::vector<std::pair<long long, long long>> extents;
  for (pugi::xpath_node node : saved->select_nodes("//wp:extent")) {
    extents.emplace_back(node.node().attribute("cx").as_llong(), node.node().attribute("cy").as_llong());
  }
  ASSERT_EQ(extents.size(), 3u);

  const std::filesystem::path pdf = readertest::convertToPdf(dir / "out.docx", dir.path(), dir / "lo");
  ASSERT_TRUE(std::filesystem::exists(pdf));

  const std::string text = readertest::pdfText(pdf);
  for (const char* words : {"前文", "中间", "后文", "Again", "[图:lost]", "[图:broken]", "end"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words << " in:\n" << text;
  }
  EXPECT_EQ(text.find("[图:small]"), std::string::npos) << text;
  EXPECT_EQ(text.find("[图:wide]"), std::string::npos) << text;

  const readertest::PdfImages listed = readertest::listPdfImages(pdf);
  const std::string& listing = listed.listing;
  int small = 0, wide = 0;
  for (const readertest::ListedImage& image : listed.images) {
    if (image.width == 48 && image.height == 24) {
      ++small;
      EXPECT_NEAR(image.xPpi, ppi(48, extents[0].first), 1) << listing;
      EXPECT_NEAR(image.yPpi, ppi(24, extents[0].second), 1) << listing;
    } else if (image.width == 1600 && image.height == 200) {
      ++wide;
      EXPECT_NEAR(image.xPpi, ppi(1600, extents[1].first), 1) << listing;
      EXPECT_NEAR(image.yPpi, ppi(200, extents[1].second), 1) << listing;
    } else {
      ADD_FAILURE() << "unexpected image in:\n" << listing;
    }
  }
  EXPECT_EQ(small, 2) << listing;
  EXPECT_EQ(wide, 1) << listing;
}

}  // namespace
}  // namespace imgfill
