// A real word processor reads what we write: LibreOffice converts a saved
// document to PDF, and poppler's tools find its text and our picture.
// Takes a few seconds; skipped where LibreOffice is not installed.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "docx/document.h"
#include "support/docx/fixture.h"

namespace imgfill::docx {
namespace {

using docxtest::TempDir;

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

bool installed(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// The rows of `pdfimages -list` as (width, height, x-ppi) triples.
struct ListedImage {
  int width, height, xPpi;
};

std::vector<ListedImage> listedImages(const std::string& listing) {
  std::vector<ListedImage> out;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type, color, comp, bpc, enc, interp, object, id;
    int width = 0, height = 0, xPpi = 0;
    if (!(fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >>
          id >> xPpi)) {
      continue;  // the header lines
    }
    out.push_back({width, height, xPpi});
  }
  return out;
}

TEST(LibreOffice, ConvertsASavedDocumentWithItsTextAndPicture) {
  if (!installed("soffice") || !installed("pdftotext") || !installed("pdfimages")) {
    GTEST_SKIP() << "LibreOffice or poppler-utils not installed";
  }
  TempDir dir;
  docxtest::realisticDocument().writeTo(dir / "in.docx");
  docxtest::writeFile(dir / "picture.png", docxtest::pngBytes(40, 20, 0xcc3333));

  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  pugi::xml_node last = (*opened)->body().last_child().previous_sibling("w:p");
  ASSERT_TRUE(last);
  // 40 x 20 pixels shown 2 x 1 inches: 20 pixels per inch in the PDF.
  ASSERT_TRUE((*opened)->addPicture(last, dir / "picture.png", 2.0, 1.0));
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));

  std::string convert = "cd " + quoted(dir.path()) +
                        " && soffice --headless --norestore -env:UserInstallation=file://" +
                        (dir / "lo").string() + " --convert-to pdf --outdir " + quoted(dir.path()) + " " +
                        quoted(dir / "out.docx") + " >soffice.log 2>&1";
  ASSERT_EQ(std::system(convert.c_str()), 0) << docxtest::readFile(dir / "soffice.log");
  ASSERT_TRUE(std::filesystem::exists(dir / "out.pdf")) << docxtest::readFile(dir / "soffice.log");

  ASSERT_EQ(std::system(("pdftotext -enc UTF-8 " + quoted(dir / "out.pdf") + " " + quoted(dir / "out.txt")).c_str()), 0);
  std::string text = docxtest::readFile(dir / "out.txt");
  for (const char* words : {"Report & summary", "Before", "after", "cell one", "cell two", "tabbed",
                            "Closing words.", "Header text", "Footer text", "Text box words"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words << " in:\n" << text;
  }

  ASSERT_EQ(std::system(("pdfimages -list " + quoted(dir / "out.pdf") + " >" + quoted(dir / "images.txt")).c_str()), 0);
  std::string listing = docxtest::readFile(dir / "images.txt");
  int ours = 0;
  for (const auto& image : listedImages(listing)) {
    if (image.width == 40 && image.height == 20) {
      ++ours;
      EXPECT_EQ(image.xPpi, 20) << listing;
    }
  }
  EXPECT_EQ(ours, 1) << listing;
}

}  // namespace
}  // namespace imgfill::docx
