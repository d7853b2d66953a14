// The room that sections and table cells give a paragraph, read from the
// markup: each expected length worked out by hand in twips (1440 per inch).
#include "docx/text_areas.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "docx/page_geometry.h"

namespace imgfill::docx {
namespace {

constexpr const char* kRoot =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>";

std::optional<double> none() { return std::nullopt; }

struct ParsedBody {
  pugi::xml_document doc;
  pugi::xml_node body;
  explicit ParsedBody(const std::string& inner) {
    const std::string xml = std::string(kRoot) + inner + "</w:body></w:document>";
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    body = doc.document_element().first_child();
  }
  // The paragraphs whose text is `text`, in document order.
  pugi::xml_node paragraph(const std::string& text) const {
    for (pugi::xpath_node p : body.select_nodes("//w:p")) {
      if (text == p.node().child("w:r").child("w:t").text().get()) return p.node();
    }
    ADD_FAILURE() << "no paragraph " << text;
    return {};
  }
};

struct SectionCase {
  const char* name;
  std::string sectPr;
  std::optional<double> width, height;
};

TEST(TextAreasTest, SectionTextArea) {
  const SectionCase cases[] = {
      // 210 x 297 mm, one inch all round.
      {"A4, Word's margins",
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>",
       9026, 13958},
      {"A4, 31.75 mm at the sides",
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
       "w:left=\"1800\" w:gutter=\"0\"/>",
       8306, 13958},
      {"Letter",
       "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\"/>",
       9360, 12960},
      {"A5, 2 cm margins",
       "<w:pgSz w:w=\"8391\" w:h=\"11906\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
       "w:left=\"1134\"/>",
       6123, 9638},
      {"A4 landscape",
       "<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
       "w:bottom=\"1440\" w:left=\"1440\"/>",
       13958, 9026},
      {"gutter",
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\" w:gutter=\"567\"/>",
       8459, 13958},
      {"two equal columns",
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\"/><w:cols w:num=\"2\" w:space=\"425\"/>",
       4300.5, 13958},
      {"three equal columns, space not given: half an inch",
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\"/><w:cols w:num=\"3\"/>",
       2528.6666666666665, 13958},
      {"unequal columns: the narrowest",
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\"/><w:cols w:num=\"2\" w:space=\"720\" w:equalWidth=\"0\"><w:col w:w=\"5000\" "
       "w:space=\"720\"/><w:col w:w=\"3306\"/></w:cols>",
       3306, 13958},
      {"one column written out",
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\"/><w:cols w:space=\"425\"/>",
       9026, 13958},
      {"negative top margin counts by its size",
       "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"-1440\" w:right=\"1440\" w:bottom=\"1440\" "
       "w:left=\"1440\"/>",
       9026, 13958},
      {"lengths with units",
       "<w:pgSz w:w=\"210mm\" w:h=\"11in\"/><w:pgMar w:top=\"1in\" w:right=\"72pt\" w:bottom=\"2.54cm\" "
       "w:left=\"6pc\"/>",
       11905.511811023622 - 2880, 12960},
      {"no margins stated: nothing", "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>", none(), none()},
      {"no page size: nothing", "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>",
       none(), none()},
      {"margins wider than the page: nothing",
       "<w:pgSz w:w=\"2000\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1000\" w:bottom=\"1440\" "
       "w:left=\"1000\"/>",
       none(), 13958},
      {"unreadable width", "<w:pgSz w:w=\"wide\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:bottom=\"1440\"/>",
       none(), 13958},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedBody parsed("<w:sectPr>" + c.sectPr + "</w:sectPr>");
    const TextArea area = sectionTextArea(parsed.body.child("w:sectPr"));
    ASSERT_EQ(area.widthTwips.has_value(), c.width.has_value());
    if (c.width) {
      EXPECT_NEAR(*area.widthTwips, *c.width, 1e-6);
    }
    ASSERT_EQ(area.heightTwips.has_value(), c.height.has_value());
    if (c.height) {
      EXPECT_NEAR(*area.heightTwips, *c.height, 1e-6);
    }
  }
}

std::string sectPr(int pageWidth, int pageHeight, int side, const std::string& extra = "") {
  return "<w:sectPr>" + extra + "<w:pgSz w:w=\"" + std::to_string(pageWidth) + "\" w:h=\"" +
         std::to_string(pageHeight) + "\"/><w:pgMar w:top=\"1440\" w:right=\"" + std::to_string(side) +
         "\" w:bottom=\"1440\" w:left=\"" + std::to_string(side) + "\"/></w:sectPr>";
}

std::string para(const std::string& text, const std::string& properties = "") {
  return "<w:p>" + (properties.empty() ? "" : "<w:pPr>" + properties + "</w:pPr>") + "<w:r><w:t>" + text +
         "</w:t></w:r></w:p>";
}

std::string cell(const std::string& properties, const std::string& content) {
  return "<w:tc><w:tcPr>" + properties + "</w:tcPr>" + content + "</w:tc>";
}

struct PlaceCase {
  const char* paragraph;
  std::optional<double> width, height;
};

TEST(TextAreasTest, EachParagraphGetsItsSectionAndCell) {
  // Section 1 (Letter, 1-inch sides) ends with paragraph "s1 end"; section
  // 2 (A4, 1800 sides) holds tables; the body's own w:sectPr closes the
  // last section (A5, 1134 sides, height 11906 - 2880 = 9026).
  const std::string body =
      para("s1 first") + para("s1 end", sectPr(12240, 15840, 1440)) +
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3306\"/></w:tblGrid>"
      "<w:tr>" +
      cell("<w:tcW w:w=\"4000\" w:type=\"dxa\"/>", para("cell tcW")) +
      cell("<w:tcW w:w=\"0\" w:type=\"auto\"/><w:gridSpan w:val=\"2\"/>", para("cell grid span")) + "</w:tr>" +
      "<w:tr><w:trPr><w:gridBefore w:val=\"1\"/></w:trPr>" +
      cell("<w:tcMar><w:left w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"200\" w:type=\"dxa\"/></w:tcMar>",
           para("cell after gridBefore, own margins")) +
      cell("<w:tcW w:w=\"20000\" w:type=\"dxa\"/>", para("cell wider than the page")) + "</w:tr>" +
      "<w:tr>" +
      cell("<w:tcW w:w=\"6000\" w:type=\"dxa\"/>",
           para("outer cell") +
               "<w:tbl><w:tblPr><w:tblCellMar><w:left w:w=\"50\" w:type=\"dxa\"/><w:right w:w=\"50\" "
               "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"2500\"/>"
               "<w:gridCol w:w=\"9000\"/></w:tblGrid><w:tr>" +
               cell("", para("inner grid cell")) + cell("", para("inner cell wider than the outer")) +
               "</w:tr></w:tbl>") +
      cell("<w:tcW w:w=\"50%\" w:type=\"pct\"/>", para("cell in percent")) + "</w:tr></w:tbl>" +
      para("s2 end", sectPr(11906, 16838, 1800)) + para("last section") +
      sectPr(8391, 11906, 1134);
  ParsedBody parsed(body);
  const TextAreas areas(parsed.body);
  const PlaceCase cases[] = {
      {"s1 first", 9360, 12960},
      {"s1 end", 9360, 12960},
      // 4000 - 2 x 108, the margins a table has by default.
      {"cell tcW", 3784, 13958},
      // Grid columns 2 and 3: 3000 + 3306 - 216.
      {"cell grid span", 6090, 13958},
      // Grid column 2 after one skipped: 3000 - 0 - 200.
      {"cell after gridBefore, own margins", 2800, 13958},
      // 20000 - 216 is wider than the section's 8306.
      {"cell wider than the page", 8306, 13958},
      {"outer cell", 5784, 13958},
      // 2500 - 50 - 50, inside the outer cell's 5784.
      {"inner grid cell", 2400, 13958},
      // 9000 - 100 would be wider than the outer cell.
      {"inner cell wider than the outer", 5784, 13958},
      // A percentage is no width of its own: grid column 2, 3000 - 216.
      {"cell in percent", 2784, 13958},
      {"s2 end", 8306, 13958},
      {"last section", 6123, 9026},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.paragraph);
    const TextArea area = areas.areaOf(parsed.paragraph(c.paragraph));
    ASSERT_TRUE(area.widthTwips && area.heightTwips);
    EXPECT_NEAR(*area.widthTwips, *c.width, 1e-6);
    EXPECT_NEAR(*area.heightTwips, *c.height, 1e-6);
  }
}

TEST(TextAreasTest, ParagraphsAfterTheLastSectionBreakWithoutABodySectionStateNothing) {
  ParsedBody parsed(para("first", sectPr(11906, 16838, 1440)) + para("trailing"));
  const TextAreas areas(parsed.body);
  EXPECT_TRUE(areas.areaOf(parsed.paragraph("first")).widthTwips);
  const TextArea trailing = areas.areaOf(parsed.paragraph("trailing"));
  EXPECT_FALSE(trailing.widthTwips);
  EXPECT_FALSE(trailing.heightTwips);

  ParsedBody empty("");
  const TextAreas none(pugi::xml_node{});
  const TextArea area = none.areaOf(empty.body);
  EXPECT_FALSE(area.widthTwips);
  EXPECT_FALSE(area.heightTwips);
}

TEST(TextAreasTest, ParagraphsOfOtherPartsGetTheNarrowestReferencingSection) {
  // Section 1: A4 with 1800 sides, its own header rId7; section 2: A4
  // landscape, header rId8; both share footer rId9.
  ParsedBody parsed(
      para("s1", sectPr(11906, 16838, 1800,
                        "<w:headerReference w:type=\"default\" r:id=\"rId7\"/>"
                        "<w:footerReference w:type=\"default\" r:id=\"rId9\"/>")) +
      sectPr(16838, 11906, 1440,
             "<w:headerReference w:type=\"default\" r:id=\"rId8\"/>"
             "<w:footerReference w:type=\"default\" r:id=\"rId9\"/>"));
  const TextAreas areas(parsed.body);
  pugi::xml_document header;
  ASSERT_TRUE(header.load_string(
      "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p/>"
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl></w:hdr>"));
  const pugi::xml_node headerPara = header.document_element().child("w:p");
  const pugi::xml_node cellPara = header.select_node("//w:tc/w:p").node();

  struct Case {
    const char* id;
    pugi::xml_node paragraph;
    double width, height;
  };
  const Case cases[] = {
      {"rId7", headerPara, 8306, 13958},
      {"rId8", headerPara, 13958, 9026},
      // Shared: the narrowest width and the lowest height of the two.
      {"rId9", headerPara, 8306, 9026},
      {"", headerPara, 8306, 9026},
      {"rId99", headerPara, 8306, 9026},
      {"rId8", cellPara, 2784, 9026},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TextArea area = areas.areaOf(c.paragraph, c.id);
    ASSERT_TRUE(area.widthTwips && area.heightTwips);
    EXPECT_NEAR(*area.widthTwips, c.width, 1e-6);
    EXPECT_NEAR(*area.heightTwips, c.height, 1e-6);
  }
}

std::string drawingTextBox(const std::string& bodyPr, const std::string& content) {
  return "<w:p><w:r><w:drawing><wp:anchor><wp:extent cx=\"1828800\" cy=\"457200\"/><a:graphic><a:graphicData>"
         "<wps:wsp><wps:txbx><w:txbxContent>" +
         content + "</w:txbxContent></wps:txbx>" + bodyPr +
         "</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
}

std::string vmlTextBox(const std::string& style, const std::string& inset, const std::string& content) {
  return "<w:p><w:r><w:pict><v:shape style=\"" + style + "\"><v:textbox" + inset + "><w:txbxContent>" + content +
         "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>";
}

TEST(TextAreasTest, TextBoxesGiveTheRoomInsideThem) {
  // A 2 x 0.5 inch box (2880 x 720 twips) in an A4 section; the default
  // insets take 0.1 inch from each side and 0.05 inch from top and bottom.
  ParsedBody parsed(
      drawingTextBox("<wps:bodyPr/>", para("drawing, default insets")) +
      drawingTextBox("<wps:bodyPr lIns=\"0\" tIns=\"0\" rIns=\"91440\" bIns=\"0\"/>", para("drawing, own insets")) +
      vmlTextBox("position:absolute;width:2in;height:.5in;z-index:1", "", para("vml, default inset")) +
      vmlTextBox("width:144pt; height:36pt", " inset=\"0,0,,0\"", para("vml, own inset")) +
      vmlTextBox("width:192px;height:48", " inset=\"0,0,0,0\"", para("vml in pixels")) +
      vmlTextBox("mso-position-horizontal:center", "", para("vml without a size")) +
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc>" +
      drawingTextBox("<wps:bodyPr/>", para("text box in a narrower cell")) + "</w:tc></w:tr></w:tbl>" +
      sectPr(11906, 16838, 1440));
  const TextAreas areas(parsed.body);
  const PlaceCase cases[] = {
      {"drawing, default insets", 2592, 576},
      {"drawing, own insets", 2736, 720},
      {"vml, default inset", 2592, 576},
      {"vml, own inset", 2736, 720},
      {"vml in pixels", 2880, 720},
      {"vml without a size", 9026, 13958},
      // The cell's 2000 - 216 is narrower than the box.
      {"text box in a narrower cell", 1784, 576},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.paragraph);
    const TextArea area = areas.areaOf(parsed.paragraph(c.paragraph));
    ASSERT_TRUE(area.widthTwips && area.heightTwips);
    EXPECT_NEAR(*area.widthTwips, *c.width, 1e-6);
    EXPECT_NEAR(*area.heightTwips, *c.height, 1e-6);
  }
}

TEST(TextAreasTest, ParseTwips) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"1440", 1440.0}, {"-720", -720.0}, {"12.5", 12.5}, {"1in", 1440.0},  {"72pt", 1440.0},
      {"6pc", 1440.0},  {"6pi", 1440.0},  {"25.4mm", 1440.0}, {"2.54cm", 1440.0}, {"", none()},
      {"in", none()},   {"12px", none()}, {"1e3", none()},  {"1..2", none()},  {"12 ", none()},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const std::optional<double> got = parseTwips(text);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (expected) {
      EXPECT_NEAR(*got, *expected, 1e-9);
    }
  }
}

}  // namespace
}  // namespace imgfill::docx
