// Pictures sized with -fit: natural size from their resolution, fitted into
// the text area where each one stands. The expected extents were worked out
// apart from the code, with exact fractions: natural inches = pixels / dots
// per inch, box inches = twips / 1440, one scale min(1, box / natural) for
// both sides, EMU = inches x 914400 rounded down.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "layout/text_areas.h"
#include "placeholders/filled_document.h"
#include "placeholders/image_headers.h"
#include "support/docx/fixture.h"

namespace imgfill {
namespace {

using placeholderstest::LinkFailures;
using placeholderstest::LinkFiles;

using docxtest::TempDir;
using namespace imagetest;

// The pictures, in the order each place holds them.
const char* const kPictures[] = {"wide", "tall", "small", "png300", "jpeg300"};

// wide 3000 x 1000 px and tall 1080 x 2340 px (a phone screenshot) and
// small 200 x 150 px declare no resolution (96 per inch); png300 is
// 1200 x 900 px at 11811 pixels per metre (299.9994 per inch), jpeg300 the
// same size with JFIF 300 per inch (4 x 3 inches).
LinkFiles writePictures(const TempDir& dir) {
  const std::pair<const char*, std::string> files[] = {
      {"wide.png", pngHeader(3000, 1000)},
      {"tall.png", pngHeader(1080, 2340)},
      {"small.png", pngHeader(200, 150)},
      {"png300.png", pngWithChunks(1200, 900, pngPhys(11811, 11811))},
      {"jpeg300.jpg", jpegStart() + jfifApp0(1, 300, 300) + jpegFrame(0xC0, 1200, 900) + jpegScanAndEnd()},
  };
  LinkFiles images;
  for (const auto& [name, bytes] : files) {
    docxtest::writeFile(dir / name, bytes);
    images.emplace(std::filesystem::path(name).stem().string(), (dir / name).string());
  }
  return images;
}

// One paragraph per picture, the placeholder in a run of its own.
std::string pictureParagraphs() {
  std::string out;
  for (const char* picture : kPictures) {
    out += docxtest::paragraph(docxtest::run("before ") + docxtest::run(std::string("[图:") + picture + "]") +
                               docxtest::run(" after"));
  }
  return out;
}

std::string sectPr(const std::string& inner) { return "<w:sectPr>" + inner + "</w:sectPr>"; }

const std::string kA4 = "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>";
const std::string kInch = "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>";
const std::string kA4Word = sectPr(kA4 + kInch);

std::string table(const std::string& grid, const std::string& cellProperties, const std::string& content) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>" + grid +
         "</w:tblGrid><w:tr><w:tc><w:tcPr>" + cellProperties + "</w:tcPr>" + content +
         "</w:tc></w:tr></w:tbl><w:p/>";
}

struct Extent {
  long long cx, cy;
};

struct PlaceCase {
  const char* name;
  std::string body;
  double fraction;  // 1 unless -max-page-frac was given
  Extent expected[5];  // in the order of kPictures
};

TEST(FitTest, EachPictureFitsThePlaceWhereItStands) {
  TempDir dir;
  const LinkFiles images = writePictures(dir);
  const std::string pictures = pictureParagraphs();
  const PlaceCase cases[] = {
      // 9026 x 13958 twips.
      {"A4, Word's margins", pictures + kA4Word, 1,
       {{5731510, 1910503}, {4090767, 8863330}, {1905000, 1428750}, {3657607, 2743205}, {3657600, 2743200}}},
      // 8306 x 13958.
      {"A4, 31.75 mm at the sides",
       pictures + sectPr(kA4 + "<w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\" "
                               "w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/><w:cols w:space=\"425\"/>"),
       1,
       {{5274310, 1758103}, {4090767, 8863330}, {1905000, 1428750}, {3657607, 2743205}, {3657600, 2743200}}},
      // 9360 x 12960.
      {"Letter", pictures + sectPr("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>" + kInch), 1,
       {{5943600, 1981200}, {3798276, 8229600}, {1905000, 1428750}, {3657607, 2743205}, {3657600, 2743200}}},
      // 6123 x 9638.
      {"A5",
       pictures + sectPr("<w:pgSz w:w=\"8391\" w:h=\"11906\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
                         "w:bottom=\"1134\" w:left=\"1134\"/>"),
       1,
       {{3888105, 1296035}, {2824675, 6120130}, {1905000, 1428750}, {3657607, 2743205}, {3657600, 2743200}}},
      // 13958 x 9026.
      {"A4 landscape", pictures + sectPr("<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>" + kInch),
       1,
       {{8863330, 2954443}, {2645312, 5731510}, {1905000, 1428750}, {3657607, 2743205}, {3657600, 2743200}}},
      // (9026 - 425) / 2 = 4300.5 x 13958.
      {"two equal columns", pictures + sectPr(kA4 + kInch + "<w:cols w:num=\"2\" w:space=\"425\"/>"), 1,
       {{2730817, 910272}, {2730817, 5916771}, {1905000, 1428750}, {2730817, 2048113}, {2730817, 2048113}}},
      // The narrower column: 3306 x 13958.
      {"unequal columns",
       pictures + sectPr(kA4 + kInch +
                         "<w:cols w:num=\"2\" w:space=\"720\" w:equalWidth=\"0\"><w:col w:w=\"5000\" "
                         "w:space=\"720\"/><w:col w:w=\"3306\"/></w:cols>"),
       1,
       {{2099310, 699770}, {2099310, 4548505}, {1905000, 1428750}, {2099310, 1574482}, {2099310, 1574482}}},
      // 9026 - 567 = 8459 x 13958.
      {"gutter",
       pictures + sectPr(kA4 + "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
                               "w:gutter=\"567\"/>"),
       1,
       {{5371465, 1790488}, {4090767, 8863330}, {1905000, 1428750}, {3657607, 2743205}, {3657600, 2743200}}},
      // 4000 - 2 x 108 = 3784 x 13958.
      {"table cell with w:tcW",
       table("<w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"5026\"/>", "<w:tcW w:w=\"4000\" w:type=\"dxa\"/>",
             pictures) +
           kA4Word,
       1,
       {{2402840, 800946}, {2402840, 5206153}, {1905000, 1428750}, {2402840, 1802130}, {2402840, 1802130}}},
      // The inner cell's grid column: 2500 - 216 = 2284 x 13958.
      {"nested table",
       table("<w:gridCol w:w=\"6000\"/>", "<w:tcW w:w=\"6000\" w:type=\"dxa\"/>",
             table("<w:gridCol w:w=\"2500\"/><w:gridCol w:w=\"3000\"/>", "", pictures)) +
           kA4Word,
       1,
       {{1450340, 483446}, {1450340, 3142403}, {1450340, 1087755}, {1450340, 1087755}, {1450340, 1087755}}},
      // Nothing stated: a Letter page with 1-inch margins, 6.5 x 9 inches.
      // wide: 31.25 x 10.4167 in to 6.5 x 2.1667; tall: 11.25 x 24.375 in
      // to 9 / 24.375 of it, 4.1538 x 9.
      {"no section properties", pictures, 1,
       {{5943600, 1981199}, {3798276, 8229600}, {1905000, 1428750}, {3657607, 2743205}, {3657600, 2743200}}},
      // -max-page-frac 0.5: 4513 x 13958.
      {"half the text width", pictures + kA4Word, 0.5,
       {{2865755, 955251}, {2865755, 6209135}, {1905000, 1428750}, {2865755, 2149316}, {2865755, 2149316}}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    placeholderstest::OpenedDocument doc(docxtest::DocxBuilder().body(c.body));
    ASSERT_TRUE(doc.ok());
    const docx::TextAreas areas(doc.document().body());
    // The picture for each placeholder, in table cells too.
    doc.placePicturesEverywhere(PictureSizing{PageLimits{157.5, 297}, &areas, c.fraction}, images);

    const pugi::xpath_node_set extents = doc.document().body().select_nodes(".//wp:extent");
    ASSERT_EQ(extents.size(), 5u);
    for (std::size_t i = 0; i < extents.size(); ++i) {
      SCOPED_TRACE(kPictures[i]);
      const pugi::xml_node extent = extents[i].node();
      // Floating point may land one EMU (1/914400 inch) either side.
      EXPECT_NEAR(extent.attribute("cx").as_llong(), c.expected[i].cx, 1);
      EXPECT_NEAR(extent.attribute("cy").as_llong(), c.expected[i].cy, 1);
    }
  }
}

TEST(FitTest, WithoutFitTheResolutionIsNotConsulted) {
  TempDir dir;
  const LinkFiles images = writePictures(dir);
  placeholderstest::OpenedDocument doc(docxtest::DocxBuilder().body(
      pictureParagraphs() + sectPr("<w:pgSz w:w=\"8391\" w:h=\"11906\"/><w:pgMar w:top=\"1134\" "
                                   "w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\"/>")));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc.rewriteAll({false, PageLimits{157.5, 297}}, images, {}));
  // The fixed limits alone, 96 per inch for every picture, A5 or not.
  const Extent expected[] = {
      {5670000, 1890000}, {4934769, 10692000}, {1905000, 1428750}, {5670000, 4252500}, {5670000, 4252500}};
  const pugi::xpath_node_set extents = doc.document().body().select_nodes(".//wp:extent");
  ASSERT_EQ(extents.size(), 5u);
  for (std::size_t i = 0; i < extents.size(); ++i) {
    SCOPED_TRACE(kPictures[i]);
    EXPECT_NEAR(extents[i].node().attribute("cx").as_llong(), expected[i].cx, 1);
    EXPECT_NEAR(extents[i].node().attribute("cy").as_llong(), expected[i].cy, 1);
  }
}

}  // namespace
}  // namespace imgfill
