// -fit read back by a real word processor, on the shapes where a reader's
// layout differs from the page's plain margins: cells inside content
// controls, text boxes in groups, a header taller than its margin, and a
// document that states no page. Filled by the built tool, converted to PDF
// by LibreOffice: every picture within the room worked out by hand for its
// place, every word of the input in the text, the conversion within its
// time limit. Slow; skipped where the tools are not installed.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_helpers.h"
#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"
#include "support/reader/document_reader.h"

namespace imgfill::e2e {
namespace {

using docxtest::TempDir;

std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  }
  return out;
}

// Where each picture stands, and the room there in inches.
struct Room {
  const char* where;
  double width, height;
};

class ReaderFit : public ::testing::Test {
 protected:
  void SetUp() override {
    IMGFILL_REQUIRE_TOOLS("soffice", "pdfimages", "pdftotext", "pdftoppm");
    // 96 per inch: wide 15.6 x 5.2 in, tall 5.6 x 12.2 in (a phone
    // screenshot), banner 12.5 x 4.2 in.
    server_.route("/wide.png", testnet::okReply(docxtest::pngBytes(1500, 500, 0x33cc33), "image/png"));
    server_.route("/tall.png", testnet::okReply(docxtest::pngBytes(540, 1170, 0xcc3333), "image/png"));
    server_.route("/banner.png", testnet::okReply(docxtest::pngBytes(1200, 400, 0x3333cc), "image/png"));
  }

  std::string picture(const std::string& name) { return placeholder(server_.url("/" + name + ".png")); }

  // Fills `name` with -deep-scan -fit, converts the output to PDF and
  // checks the pictures, in order, against `rooms` and the words.
  void fillAndRead(const std::string& name, const std::vector<Room>& rooms, const std::vector<std::string>& words) {
    auto result = proctest::runImgfill({"-retry", "1", "-deep-scan", "-fit", "-in", name}, dir_.path(),
                                       proctest::directEnvironment());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const fs::path pdf = readertest::convertToPdf(dir_ / "docs" / name, dir_ / ("pdf-" + name), dir_ / "lo");
    ASSERT_TRUE(fs::exists(pdf));
    readertest::renderFirstPage(pdf);

    const std::string text = squeezed(readertest::pdfText(pdf));
    for (const std::string& word : words) EXPECT_NE(text.find(word), std::string::npos) << word << " in:\n" << text;
    EXPECT_EQ(text.find("[图:"), std::string::npos) << text;

    const readertest::PdfImages listed = readertest::listPdfImages(pdf);
    // The header's picture shows again on every page.
    std::vector<readertest::ListedImage> shown;
    for (const auto& image : listed.images) {
      if (image.type != "image") continue;
      if (!shown.empty() && image.page > 1 && image.width == shown.front().width &&
          image.height == shown.front().height && image.xPpi == shown.front().xPpi) {
        continue;
      }
      shown.push_back(image);
    }
    ASSERT_EQ(shown.size(), rooms.size()) << listed.listing;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      SCOPED_TRACE(rooms[i].where);
      ASSERT_GT(shown[i].xPpi, 0);
      ASSERT_GT(shown[i].yPpi, 0);
      // Whole pixels per inch in the listing: 2 % of slack.
      EXPECT_LE(static_cast<double>(shown[i].width) / shown[i].xPpi, rooms[i].width * 1.02) << listed.listing;
      EXPECT_LE(static_cast<double>(shown[i].height) / shown[i].yPpi, rooms[i].height * 1.02) << listed.listing;
    }
  }

  TempDir dir_;
  testnet::TestServer server_;
};

const char* const kLetterSection =
    "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
    "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";

std::string words(const std::string& before, const std::string& inner, const std::string& after) {
  return docxtest::paragraph(docxtest::run(before + " ") + docxtest::run(inner) + docxtest::run(" " + after));
}

// An anchored shape as Word writes one, holding `graphic` (a:graphicData's
// content) in a frame of `inches` square.
// Word writes the VML copy `fallback` beside it, for older readers.
std::string anchored(double inches, const std::string& uri, const std::string& graphic,
                     const std::string& fallback) {
  const std::string emu = std::to_string(static_cast<long>(inches * 914400));
  return "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wpg\"><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" "
         "simplePos=\"0\" relativeHeight=\"2\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
         "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset>"
         "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
         "<wp:extent cx=\"" + emu + "\" cy=\"" + emu + "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
         "<wp:wrapTopAndBottom/><wp:docPr id=\"900\" name=\"Group 1\"/><wp:cNvGraphicFramePr/>"
         "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData uri=\"" +
         uri + "\">" + graphic + "</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback>" +
         fallback + "</mc:Fallback></mc:AlternateContent></w:r></w:p>";
}

TEST_F(ReaderFit, CellsInContentControlsGroupsAndTallHeaders) {
  // Letter, 1-inch margins. The header's banner gets 6.5 in of width and
  // at most a quarter of the 9 in of height: 6.5 x 2.17 in (3120 twips),
  // which puts the body at 720 + 1.1 x 3120 + 72 = 4224 twips: 10176
  // twips (7.07 in) are left for the body's pictures.
  const std::string header = words("headerwordbefore", picture("banner"), "headerwordafter");
  // Grid 3300 + 3300 + 2760; the middle cell inside a content control:
  // 3300 - 216 = 3084 twips (2.14 in).
  const std::string table =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders><w:insideV w:val=\"single\" w:sz=\"4\"/>"
      "</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"3300\"/><w:gridCol w:w=\"3300\"/>"
      "<w:gridCol w:w=\"2760\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr>" +
      docxtest::textParagraph("firstcellword") +
      "</w:tc><w:sdt><w:sdtPr><w:alias w:val=\"Cell\"/><w:id w:val=\"-1021\"/></w:sdtPr><w:sdtContent><w:tc>"
      "<w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr>" +
      words("cellwordbefore", picture("wide"), "cellwordafter") +
      "</w:tc></w:sdtContent></w:sdt><w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr><w:sdt><w:sdtPr>"
      "<w:id w:val=\"55\"/></w:sdtPr><w:sdtContent>" +
      docxtest::textParagraph("lastcellword") + "</w:sdtContent></w:sdt></w:tc></w:tr></w:tbl>";
  // The same group in VML, the copy for older readers (LibreOffice shows
  // the DrawingML one): 2 x 2 in over 21600 units; its text box of 10800
  // units is 1 x 1 in. Its picture is checked in the saved markup.
  const std::string vml =
      "<w:pict><v:group style=\"position:absolute;margin-left:0;margin-top:0;width:144pt;height:144pt;"
      "z-index:1\" coordorigin=\"0,0\" coordsize=\"21600,21600\"><v:shape style=\"position:absolute;left:0;"
      "top:0;width:10800;height:10800\" type=\"#_x0000_t202\" filled=\"f\"><v:textbox inset=\"0,0,0,0\">"
      "<w:txbxContent>" +
      words("vmlboxwordbefore", picture("wide"), "vmlboxwordafter") +
      "</w:txbxContent></v:textbox></v:shape></v:group></w:pict>";
  // A DrawingML group of 2 in whose child space is 4 in: its shape of 2 in
  // child units is 1 x 1 in.
  const std::string two = std::to_string(2 * 914400), four = std::to_string(4 * 914400);
  const std::string group =
      "<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + two + "\" cy=\"" +
      two + "\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"" + four + "\" cy=\"" + four +
      "\"/></a:xfrm></wpg:grpSpPr><wps:wsp><wps:cNvPr id=\"901\" name=\"Text Box 2\"/><wps:cNvSpPr txBox=\"1\"/>"
      "<wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + two + "\" cy=\"" + two +
      "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
      words("groupboxwordbefore", picture("wide"), "groupboxwordafter") +
      "</w:txbxContent></wps:txbx><wps:bodyPr lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"/></wps:wsp></wpg:wgp>";
  const std::string body =
      docxtest::textParagraph("openingword") + table +
      anchored(2, "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup", group, vml) +
      docxtest::paragraph(docxtest::run("Figure 2: ") + docxtest::run(picture("tall")) +
                          docxtest::run(" figurewordafter (see above)")) +
      docxtest::textParagraph("closingword") + kLetterSection;
  docxtest::DocxBuilder()
      .rootAttributes(
          "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
          "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
          "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
          "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
          "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
          "xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\" "
          "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
          "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"\"")
      .body(body)
      .relationship("rIdHeader", docxtest::kHeaderType, "header1.xml")
      .part("word/header1.xml", std::string(docxtest::kXmlDeclaration) +
                                    "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
                                    header + "</w:hdr>")
      .overrideContentType("/word/header1.xml",
                           "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml")
      .writeTo(dir_ / "shapes.docx");
  fillAndRead("shapes.docx",
              {{"header", 6.5, 2.25}, {"cell in a content control", 3084 / 1440.0, 9},
               {"DrawingML group text box", 1, 1},
               {"body below the tall header", 6.5, 10176 / 1440.0}},
              {"headerwordbefore", "headerwordafter", "openingword", "firstcellword", "cellwordbefore",
               "cellwordafter", "lastcellword", "groupboxwordbefore",
               "groupboxwordafter", "Figure2:", "figurewordafter(seeabove)", "closingword"});
  // The VML copy's picture: 1 in wide, 914400 EMU.
  const auto saved = docxtest::parseEntry(dir_ / "docs" / "shapes.docx", "word/document.xml");
  ASSERT_TRUE(saved);
  const pugi::xpath_node_set inVml = saved->select_nodes("//v:textbox//wp:extent");
  ASSERT_EQ(inVml.size(), 1u);
  EXPECT_LE(inVml.first().node().attribute("cx").as_llong(), 914400);
  EXPECT_GT(inVml.first().node().attribute("cx").as_llong(), 900000);
}

TEST_F(ReaderFit, ADocumentThatStatesNoPage) {
  // No w:sectPr at all and no language: Letter with 1-inch margins, 6.5 x
  // 9 in; the screenshot is 5.6 x 12.2 in at 96 per inch.
  docxtest::DocxBuilder()
      .body(docxtest::textParagraph("nopageopening") +
            words("nopagewordbefore", picture("tall"), "nopagewordafter") + docxtest::textParagraph("nopageclosing"))
      .writeTo(dir_ / "nopage.docx");
  fillAndRead("nopage.docx", {{"body", 6.5, 9}}, {"nopageopening", "nopagewordbefore", "nopagewordafter",
                                                  "nopageclosing"});
}

}  // namespace
}  // namespace imgfill::e2e
