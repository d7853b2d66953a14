// A real word processor shows the pictures that -fit sized inside the text
// area where each one stands: one document with a section for each kind of
// page (and table cells), converted by LibreOffice to PDF, where poppler's
// tools give each picture's displayed size and the text.
// Takes a few seconds; skipped where LibreOffice is not installed.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "layout/text_areas.h"
#include "placeholders/filled_document.h"
#include "placeholders/image_headers.h"
#include "support/docx/fixture.h"
#include "support/reader/document_reader.h"

namespace imgfill {
namespace {

using placeholderstest::LinkFailures;
using placeholderstest::LinkFiles;

using docxtest::TempDir;

// A place for pictures: the body markup that holds `content` and the text
// area it leaves, in twips, written out for each.
struct Place {
  std::string name;
  double widthTwips, heightTwips;
  std::string (*wrap)(const std::string& content);
};

std::string sectionEnd(const std::string& properties) {
  return "<w:p><w:pPr><w:sectPr>" + properties + "</w:sectPr></w:pPr></w:p>";
}

const char* const kA4Inch =
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>";

std::string table(const std::string& width, const std::string& content) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/>"
         "<w:left w:val=\"single\" w:sz=\"4\"/><w:bottom w:val=\"single\" w:sz=\"4\"/><w:right w:val=\"single\" "
         "w:sz=\"4\"/></w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"" +
         width + "\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"" + width +
         "\" w:type=\"dxa\"/></w:tcPr>" + content + "</w:tc></w:tr></w:tbl><w:p/>";
}

const Place kPlaces[] = {
    {"a4word", 9026, 13958, [](const std::string& c) { return c + sectionEnd(kA4Inch); }},
    {"a4wide", 8306, 13958,
     [](const std::string& c) {
       return c + sectionEnd("<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" "
                             "w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/>"
                             "<w:cols w:space=\"425\"/>");
     }},
    {"letter", 9360, 12960,
     [](const std::string& c) {
       return c + sectionEnd("<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                             "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/>");
     }},
    {"a5", 6123, 9638,
     [](const std::string& c) {
       return c + sectionEnd("<w:pgSz w:w=\"8391\" w:h=\"11906\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
                             "w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" w:footer=\"567\"/>");
     }},
    {"landscape", 13958, 9026,
     [](const std::string& c) {
       return c + sectionEnd("<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/><w:pgMar w:top=\"1440\" "
                             "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/>");
     }},
    {"twocolumns", 4300.5, 13958,
     [](const std::string& c) {
       return c + sectionEnd(std::string(kA4Inch) + "<w:cols w:num=\"2\" w:space=\"425\"/>");
     }},
    {"unequal", 3306, 13958,
     [](const std::string& c) {
       return c + sectionEnd(std::string(kA4Inch) +
                             "<w:cols w:num=\"2\" w:space=\"720\" w:equalWidth=\"0\"><w:col w:w=\"5000\" "
                             "w:space=\"720\"/><w:col w:w=\"3306\"/></w:cols>");
     }},
    {"gutter", 8459, 13958,
     [](const std::string& c) {
       return c + sectionEnd("<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                             "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"567\"/>");
     }},
    {"cell", 3784, 13958, [](const std::string& c) { return table("4000", c) + sectionEnd(kA4Inch); }},
    {"nested", 2284, 13958,
     [](const std::string& c) { return table("6000", table("2500", c)) + sectionEnd(kA4Inch); }},
};

const char* const kPictures[] = {"wide", "tall", "small", "png300", "jpeg300"};

// A PNG that declares `pixelsPerMetre` in a pHYs chunk right after IHDR.
std::string withPhys(std::string png, std::uint32_t pixelsPerMetre) {
  return png.insert(33, imagetest::pngPhys(pixelsPerMetre, pixelsPerMetre));
}

// The bundled photo (1600 x 900, JFIF without a unit) declaring 300 per inch.
std::string photoAt300() {
  std::string jpeg = docxtest::readFile(std::filesystem::path(IMGFILL_SOURCE_DIR) / "examples/pictures/photo.jpg");
  EXPECT_EQ(jpeg.substr(6, 5), std::string("JFIF\0", 5));
  jpeg[13] = 1;  // units: per inch
  for (const std::size_t at : {std::size_t{14}, std::size_t{16}}) {  // X and Y density: 300
    jpeg[at] = static_cast<char>(300 >> 8);
    jpeg[at + 1] = static_cast<char>(300 & 0xFF);
  }
  return jpeg;
}

std::string word(const Place& place, const char* picture, const char* side) {
  return place.name + picture + side;
}

TEST(FitLibreOfficeTest, EveryPictureStaysInsideItsTextArea) {
  IMGFILL_REQUIRE_TOOLS("soffice", "pdftotext", "pdfimages");
  TempDir dir;
  // wide and tall are far larger than any text area at 96 per inch; the
  // 300 per inch pictures are 3 x 2 and 5.33 x 3 inches.
  docxtest::writeFile(dir / "wide.png", docxtest::pngBytes(1500, 500, 0x33cc33));
  docxtest::writeFile(dir / "tall.png", docxtest::pngBytes(540, 1170, 0xcc3333));
  docxtest::writeFile(dir / "small.png", docxtest::pngBytes(200, 150, 0x3333cc));
  docxtest::writeFile(dir / "png300.png", withPhys(docxtest::pngBytes(900, 600, 0xcccc33), 11811));
  docxtest::writeFile(dir / "jpeg300.jpg", photoAt300());
  LinkFiles images;
  for (const char* picture : kPictures) {
    const std::string file = std::string(picture) + (std::string(picture) == "jpeg300" ? ".jpg" : ".png");
    images.emplace(picture, (dir / file).string());
  }

  std::string body;
  std::vector<const Place*> placeOfPicture;
  std::vector<std::string> words;
  for (const Place& place : kPlaces) {
    std::string content = docxtest::textParagraph("Section " + place.name);
    for (const char* picture : kPictures) {
      content += docxtest::paragraph(docxtest::run(word(place, picture, "before") + " ") +
                                     docxtest::run(std::string("[图:") + picture + "]") +
                                     docxtest::run(" " + word(place, picture, "after")));
      placeOfPicture.push_back(&place);
      words.push_back(word(place, picture, "before"));
      words.push_back(word(place, picture, "after"));
    }
    body += place.wrap(content);
  }
  placeholderstest::OpenedDocument doc(docxtest::DocxBuilder().body(body));
  ASSERT_TRUE(doc.ok());
  const docx::TextAreas areas(doc.document().body());
  // The picture for each placeholder, in table cells too.
  doc.placePicturesEverywhere(PictureSizing{PageLimits{}, &areas, 1}, images);
  ASSERT_TRUE(doc.saveAndParse(dir / "fit.docx"));

  const std::filesystem::path pdf = readertest::convertToPdf(dir / "fit.docx", dir / "pdf", dir / "lo");
  ASSERT_TRUE(std::filesystem::exists(pdf));

  // Narrow cells break long words across lines: compare without white space.
  const std::string text = readertest::pdfText(pdf);
  std::string joined;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\f' && c != '\r') joined += c;
  }
  for (const std::string& w : words) EXPECT_NE(joined.find(w), std::string::npos) << w << " in:\n" << text;
  EXPECT_EQ(text.find("[图:"), std::string::npos) << text;

  // The pictures in document order; each one's displayed size is its pixels
  // over the listed pixels per inch (whole numbers, hence the 2 % margin).
  const readertest::PdfImages listed = readertest::listPdfImages(pdf);
  std::vector<readertest::ListedImage> shown;
  for (const readertest::ListedImage& image : listed.images) {
    if (image.type == "image") shown.push_back(image);
  }
  ASSERT_EQ(shown.size(), placeOfPicture.size()) << listed.listing;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Place& place = *placeOfPicture[i];
    SCOPED_TRACE(place.name + " " + kPictures[i % 5]);
    ASSERT_GT(shown[i].xPpi, 0);
    ASSERT_GT(shown[i].yPpi, 0);
    const double widthInches = static_cast<double>(shown[i].width) / shown[i].xPpi;
    const double heightInches = static_cast<double>(shown[i].height) / shown[i].yPpi;
    EXPECT_LE(widthInches, place.widthTwips / 1440 * 1.02) << listed.listing;
    EXPECT_LE(heightInches, place.heightTwips / 1440 * 1.02) << listed.listing;
  }
  readertest::renderFirstPage(pdf);
}

}  // namespace
}  // namespace imgfill
