// The room that sections and table cells give a paragraph, read from the
// markup: each expected length worked out by hand in twips (1440 per inch).
#include "layout/text_areas.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "layout/page_geometry.h"

namespace imgfill::docx {
namespace {

constexpr const char* kRoot =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\" "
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
      // What a section does not state: 1-inch margins, the page given
      // (Letter here, 8.5 x 11 in), half-inch distances.
      {"no margins stated: an inch", "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>", 9026, 13958},
      {"no page size: the page given", "<w:pgMar w:top=\"720\" w:right=\"720\" w:bottom=\"720\" w:left=\"720\"/>",
       10800, 14400},
      {"nothing stated", "", 9360, 12960},
      {"a page width only", "<w:pgSz w:w=\"8391\"/>", 5511, 12960},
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
    const TextArea area = sectionTextArea(parsed.body.child("w:sectPr"), PageSize{12240, 15840});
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

// Each case's paragraph has a text area of the case's width and height.
template <std::size_t N>
void expectAreas(const TextAreas& areas, const ParsedBody& parsed, const PlaceCase (&cases)[N]) {
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.paragraph);
    const TextArea area = areas.areaOf(parsed.paragraph(c.paragraph));
    ASSERT_TRUE(area.widthTwips && area.heightTwips);
    EXPECT_NEAR(*area.widthTwips, *c.width, 1e-6);
    EXPECT_NEAR(*area.heightTwips, *c.height, 1e-6);
  }
}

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
  expectAreas(areas, parsed, cases);
}

TEST(TextAreasTest, SectionsThatStateNothingGetTheReadersPage) {
  // After the last section break, without a body w:sectPr: a section that
  // states nothing, on the page of the document's language with 1-inch
  // margins. Letter: 12240 x 15840 less 2 x 1440; A4: 11906 x 16838.
  ParsedBody parsed(para("first", sectPr(8391, 11906, 1134)) + para("trailing"));
  struct Case {
    const char* name;
    std::string styles;  // inner XML of w:styles
    double width, height;
  };
  const std::string lang = "<w:docDefaults><w:rPrDefault><w:rPr><w:lang ";
  const std::string end = "/></w:rPr></w:rPrDefault></w:docDefaults>";
  const Case cases[] = {
      {"no styles: Letter", "", 9360, 12960},
      {"en-US: Letter", lang + "w:val=\"en-US\" w:eastAsia=\"zh-CN\"" + end, 9360, 12960},
      {"en-GB: A4", lang + "w:val=\"en-GB\"" + end, 9026, 13958},
      {"zh-CN only for East Asian text: A4", lang + "w:eastAsia=\"zh-CN\"" + end, 9026, 13958},
      {"de: A4", lang + "w:val=\"de\"" + end, 9026, 13958},
      {"es-MX: Letter", lang + "w:val=\"es-MX\"" + end, 9360, 12960},
      {"fr-CA in the default paragraph style: Letter",
       "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr><w:lang w:val=\"fr-CA\"/>"
       "</w:rPr></w:style>",
       9360, 12960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pugi::xml_document styles;
    ASSERT_TRUE(styles.load_string(
        ("<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + c.styles +
         "</w:styles>").c_str()));
    const TextAreas areas(parsed.body, PageParts{styles.document_element(), {}});
    const TextArea first = areas.areaOf(parsed.paragraph("first"));
    EXPECT_NEAR(*first.widthTwips, 6123, 1e-6);
    const TextArea trailing = areas.areaOf(parsed.paragraph("trailing"));
    ASSERT_TRUE(trailing.widthTwips && trailing.heightTwips);
    EXPECT_NEAR(*trailing.widthTwips, c.width, 1e-6);
    EXPECT_NEAR(*trailing.heightTwips, c.height, 1e-6);
  }

  ParsedBody empty("");
  const TextAreas none(pugi::xml_node{});
  const TextArea area = none.areaOf(empty.body);
  ASSERT_TRUE(area.widthTwips && area.heightTwips);
  EXPECT_NEAR(*area.widthTwips, 9360, 1e-6);
  EXPECT_NEAR(*area.heightTwips, 12960, 1e-6);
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
  // A header's pictures get at most a quarter of the height.
  const Case cases[] = {
      {"rId7", headerPara, 8306, 13958 / 4.0},
      {"rId8", headerPara, 13958, 9026 / 4.0},
      // Shared: the narrowest width and the lowest height of the two.
      {"rId9", headerPara, 8306, 9026 / 4.0},
      {"", headerPara, 8306, 9026 / 4.0},
      {"rId99", headerPara, 8306, 9026 / 4.0},
      {"rId8", cellPara, 2784, 9026 / 4.0},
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
  expectAreas(areas, parsed, cases);
}

// A cell-level content control as Word writes it: the w:sdt stands in the
// row, the w:tc inside its w:sdtContent.
std::string controlledCell(const std::string& properties, const std::string& content) {
  return "<w:sdt><w:sdtPr><w:alias w:val=\"Cell\"/><w:id w:val=\"-1021\"/></w:sdtPr><w:sdtContent>" +
         cell(properties, content) + "</w:sdtContent></w:sdt>";
}

TEST(TextAreasTest, CellsInContentControlsGetTheirOwnWidth) {
  // Grid of 2000 + 3300 + 4000 in an A4 section with 1-inch margins; each
  // cell loses the default 2 x 108.
  const std::string control =
      "<w:sdt><w:sdtPr><w:id w:val=\"7\"/></w:sdtPr><w:sdtContent>";
  const std::string body =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3300\"/><w:gridCol w:w=\"4000\"/></w:tblGrid>"
      "<w:tr>" +
      controlledCell("<w:tcW w:w=\"3300\" w:type=\"dxa\"/>", para("sdt around tc, tcW")) +
      controlledCell("<w:tcW w:w=\"0\" w:type=\"auto\"/>", para("sdt around tc, grid")) +
      cell("<w:tcW w:w=\"0\" w:type=\"auto\"/>", para("plain cell after two controlled ones")) + "</w:tr>" +
      "<w:tr>" + cell("<w:tcW w:w=\"2000\" w:type=\"dxa\"/>", control + para("sdt around the paragraphs") +
                 "</w:sdtContent></w:sdt>") +
      cell("<w:tcW w:w=\"0\" w:type=\"auto\"/><w:gridSpan w:val=\"2\"/>",
           control + control + para("nested controls in a spanning cell") + "</w:sdtContent></w:sdt>" +
               "</w:sdtContent></w:sdt>") +
      "</w:tr>" + control + "<w:tr>" +
      controlledCell("<w:tcW w:w=\"0\" w:type=\"auto\"/><w:gridSpan w:val=\"2\"/>", para("controlled row")) +
      cell("", para("last of the controlled row")) + "</w:tr></w:sdtContent></w:sdt></w:tbl>" +
      sectPr(11906, 16838, 1440);
  ParsedBody parsed(body);
  const TextAreas areas(parsed.body);
  const PlaceCase cases[] = {
      {"sdt around tc, tcW", 3084, 13958},
      // Grid column 1 (the first cell has no span): 3300 - 216.
      {"sdt around tc, grid", 3084, 13958},
      // Grid column 3: the two controlled cells before it count.
      {"plain cell after two controlled ones", 3784, 13958},
      {"sdt around the paragraphs", 1784, 13958},
      {"nested controls in a spanning cell", 7084, 13958},
      {"controlled row", 5084, 13958},
      {"last of the controlled row", 3784, 13958},
  };
  expectAreas(areas, parsed, cases);
}

// A VML group as Word writes a grouped text box: the group's style sizes it
// on the page, its coordsize sets the units its shapes are placed in.
std::string vmlGroup(const std::string& style, const std::string& coords, const std::string& shapes) {
  return "<v:group style=\"" + style + "\" coordorigin=\"" + coords.substr(0, coords.find('|')) +
         "\" coordsize=\"" + coords.substr(coords.find('|') + 1) + "\">" + shapes + "</v:group>";
}

std::string vmlShape(const std::string& style, const std::string& content) {
  return "<v:shape style=\"" + style + "\" type=\"#_x0000_t202\"><v:textbox inset=\"0,0,0,0\"><w:txbxContent>" +
         content + "</w:txbxContent></v:textbox></v:shape>";
}

// A DrawingML group (wpg:wgp) whose xfrm maps its child space onto its
// extent; each wps:wsp has its own xfrm in that child space.
std::string groupXfrm(const std::string& tag, long ext, long chExt) {
  return "<" + tag + "><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + std::to_string(ext) + "\" cy=\"" +
         std::to_string(ext) + "\"/><a:chOff x=\"500\" y=\"500\"/><a:chExt cx=\"" + std::to_string(chExt) +
         "\" cy=\"" + std::to_string(chExt) + "\"/></a:xfrm></" + tag + ">";
}

std::string drawingShape(long cx, long cy, const std::string& content) {
  return "<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"600\" y=\"600\"/><a:ext cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
         "\"/></a:xfrm></wps:spPr><wps:txbx><w:txbxContent>" + content +
         "</w:txbxContent></wps:txbx><wps:bodyPr lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\"/></wps:wsp>";
}

std::string drawingGroup(long extent, const std::string& inner) {
  return "<w:p><w:r><w:drawing><wp:anchor><wp:extent cx=\"" + std::to_string(extent) + "\" cy=\"" +
         std::to_string(extent) +
         "\"/><a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">"
         "<wpg:wgp><wpg:cNvGrpSpPr/>" +
         groupXfrm("wpg:grpSpPr", extent, extent * 2) + inner +
         "</wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r></w:p>";
}

TEST(TextAreasTest, TextBoxesInGroupsAreTheirShapesScaledThroughTheGroups) {
  // 1 inch = 1440 twips = 914400 EMU = 72 pt.
  const std::string vml =
      "<w:p><w:r><w:pict>" +
      // 2 x 2 in shown, 21600 units across: a shape of 10800 x 5400 units is 1 x 0.5 in.
      vmlGroup("position:absolute;margin-left:0;margin-top:0;width:144pt;height:144pt;z-index:1",
               "0,0|21600,21600", vmlShape("position:absolute;left:0;top:0;width:10800;height:5400",
                                           para("vml shape in a group"))) +
      // Default coordsize (1000 units) and an origin away from 0: a shape
      // of 500 x 250 units in a 3 x 3 in group is 1.5 x 0.75 in.
      "<v:group style=\"position:absolute;width:3in;height:3in\" coordorigin=\"-200,-200\">" +
      vmlShape("position:absolute;left:-200;top:-200;width:500;height:250", para("vml default coordsize")) +
      "</v:group>" +
      // A nested group: 1000 x 1000 units of the outer 4 x 4 in group (2000
      // units across) are 2 x 2 in; inside, 100 units across, a shape of 50
      // x 25 units is 1 x 0.5 in.
      vmlGroup("position:absolute;width:4in;height:4in", "0,0|2000,2000",
               vmlGroup("position:absolute;left:0;top:0;width:1000;height:1000", "10,10|100,100",
                        vmlShape("position:absolute;left:10;top:10;width:50;height:25",
                                 para("vml nested group")))) +
      "</w:pict></w:r></w:p>";
  // A group of 2 in (1828800 EMU) whose child space is twice as large
  // (chExt 3657600): a shape of 1828800 x 914400 child units is 1 x 0.5 in.
  // A group nested in such a group doubles its own child space (ext
  // 1828800 over chExt 914400): a shape of 457200 x 228600 is shown 2 x 0.5
  // as large, 0.5 x 0.25 in.
  const std::string drawing =
      drawingGroup(1828800, drawingShape(1828800, 914400, para("drawing shape in a group"))) +
      drawingGroup(1828800, "<wpg:grpSp><wpg:cNvGrpSpPr/>" + groupXfrm("wpg:grpSpPr", 1828800, 914400) +
                                drawingShape(457200, 228600, para("drawing nested group")) + "</wpg:grpSp>");
  ParsedBody parsed(vml + drawing + sectPr(11906, 16838, 1440));
  const TextAreas areas(parsed.body);
  const PlaceCase cases[] = {
      {"vml shape in a group", 1440, 720},
      {"vml default coordsize", 2160, 1080},
      {"vml nested group", 1440, 720},
      {"drawing shape in a group", 1440, 720},
      {"drawing nested group", 720, 360},
  };
  expectAreas(areas, parsed, cases);
}

TEST(TextAreasTest, GridSpansOfAnySizeStayDefined) {
  // Spans near LONG_MAX, summed over a row, must neither overflow nor give
  // a width: the grid has 2 columns.
  const std::string huge = "9223372036854775807";
  ParsedBody parsed("<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr>"
                    "<w:trPr><w:gridBefore w:val=\"" + huge + "\"/></w:trPr>" +
                    cell("<w:gridSpan w:val=\"" + huge + "\"/>", para("first huge")) +
                    cell("<w:gridSpan w:val=\"" + huge + "\"/>", para("second huge")) + "</w:tr><w:tr>" +
                    cell("", para("ordinary")) +
                    cell("<w:gridSpan w:val=\"" + huge + "\"/>", para("huge after one")) + "</w:tr></w:tbl>" +
                    sectPr(11906, 16838, 1440));
  const TextAreas areas(parsed.body);
  for (const char* name : {"first huge", "second huge", "huge after one"}) {
    SCOPED_TRACE(name);
    EXPECT_NEAR(*areas.areaOf(parsed.paragraph(name)).widthTwips, 9026, 1e-6);
  }
  EXPECT_NEAR(*areas.areaOf(parsed.paragraph("ordinary")).widthTwips, 1784, 1e-6);
}

TEST(TextAreasTest, DeepNestingIsWalkedWithoutTheCallStack) {
  // 100,000 nested block content controls ending a section, and 10,000
  // nested tables of one 5000-twip cell each, the innermost paragraph
  // asked about at every level.
  constexpr int kControls = 100000;
  std::string controls;
  controls.reserve(kControls * 60);
  for (int i = 0; i < kControls; ++i) controls += "<w:sdt><w:sdtContent>";
  controls += para("deepest control", sectPr(12240, 15840, 1440));
  for (int i = 0; i < kControls; ++i) controls += "</w:sdtContent></w:sdt>";

  constexpr int kTables = 10000;
  std::string tables;
  for (int i = 0; i < kTables; ++i) {
    tables += "<w:tbl><w:tblGrid><w:gridCol w:w=\"5000\"/></w:tblGrid><w:tr><w:tc>" +
              para(i == kTables - 1 ? "deepest cell" : "level");
  }
  for (int i = 0; i < kTables; ++i) tables += "</w:tc></w:tr></w:tbl>";
  ParsedBody parsed(controls + tables + sectPr(11906, 16838, 1440));
  const TextAreas areas(parsed.body);
  const TextArea control = areas.areaOf(parsed.paragraph("deepest control"));
  ASSERT_TRUE(control.widthTwips);
  EXPECT_NEAR(*control.widthTwips, 9360, 1e-6);  // Letter: the section the control ends
  std::size_t asked = 0;
  for (pugi::xpath_node p : parsed.body.select_nodes("//w:tc/w:p")) {
    const TextArea area = areas.areaOf(p.node());
    ASSERT_TRUE(area.widthTwips);
    EXPECT_NEAR(*area.widthTwips, 4784, 1e-6);
    ++asked;
  }
  EXPECT_EQ(asked, static_cast<std::size_t>(kTables));
}

struct HeaderCase {
  const char* name;
  std::string header, footer;  // inner XML of w:hdr and w:ftr
  std::string references;      // in the sectPr; rIdH is the header, rIdF the footer
  double height;               // of the body's text area
  std::string pageMargins = "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
                            "w:header=\"720\" w:footer=\"720\"/>";
};

std::string inlinePicture(long cy) {
  return "<w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"" + std::to_string(cy) +
         "\"/></wp:inline></w:drawing></w:r>";
}

TEST(TextAreasTest, TallHeadersAndFootersPushTheBodyDown) {
  // Letter (15840 high), 1-inch margins, header and footer half an inch
  // from the edge: 12960 of body when nothing reaches past the margins.
  // A header reaching further puts the body at 720 + 1.1 x its height +
  // 72. Lines: 1.2 x the font size (12 pt = 240 twips without styles).
  const std::string both = "<w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
                           "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/>";
  const std::string line = para("Header line");
  std::string fiveSmallLines;
  for (int i = 0; i < 5; ++i) fiveSmallLines += "<w:p><w:pPr><w:rPr><w:sz w:val=\"20\"/></w:rPr></w:pPr><w:r><w:rPr><w:sz w:val=\"20\"/></w:rPr><w:t>small</w:t></w:r></w:p>";
  std::string threeLines;
  for (int i = 0; i < 3; ++i) threeLines += para("cell line");
  const HeaderCase cases[] = {
      {"one line each: the margins", line, line, both, 12960},
      // A 2-inch picture: 720 + 1.1 x 2880 + 72 = 3960.
      {"header picture", "<w:p>" + inlinePicture(1828800) + "</w:p>", line, both, 15840 - 3960 - 1440},
      // Five lines at 10 pt (runs and paragraph marks): 5 x 240 = 1200;
  // 720 + 1320 + 72 = 2112.
      {"five footer lines", line, fiveSmallLines, both, 15840 - 1440 - 2112},
      // A row of two cells of three lines: 3 x 288 = 864 (side by side).
      {"header table",
       "<w:tbl><w:tr>" + cell("", threeLines) + cell("", threeLines) + "</w:tr></w:tbl>", line, both,
       15840 - (720 + 1.1 * 864 + 72) - 1440},
      // Spacing of the paragraph counts: 288 + 600 + 600.
      {"spacing", para("spaced", "<w:spacing w:before=\"600\" w:after=\"600\"/>") + line, line, both,
       15840 - (720 + 1.1 * (1488 + 288) + 72) - 1440},
      // A negative top margin lets the header overlap the body.
      {"negative top margin", "<w:p>" + inlinePicture(1828800) + "</w:p>", line, both, 12960,
       "<w:pgMar w:top=\"-1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
       "w:footer=\"720\"/>"},
      // The first page's header only with w:titlePg.
      {"first-page header without titlePg", "<w:p>" + inlinePicture(1828800) + "</w:p>", line,
       "<w:headerReference w:type=\"first\" r:id=\"rIdH\"/>", 12960},
      {"first-page header with titlePg", "<w:p>" + inlinePicture(1828800) + "</w:p>", line,
       "<w:headerReference w:type=\"first\" r:id=\"rIdH\"/><w:titlePg/>", 15840 - 3960 - 1440},
      // Floating pictures and text boxes take no room.
      {"anchored picture",
       "<w:p><w:r><w:drawing><wp:anchor><wp:extent cx=\"914400\" cy=\"1828800\"/></wp:anchor></w:drawing></w:r>"
       "</w:p>",
       line, both, 12960},
      // So much header that the body keeps a quarter of its 12960.
      {"header taller than the page", "<w:p>" + inlinePicture(914400 * 20) + "</w:p>", line, both, 12960 / 4.0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedBody parsed(para("body") + "<w:sectPr>" + c.references + "<w:pgSz w:w=\"12240\" w:h=\"15840\"/>" +
                      c.pageMargins + "</w:sectPr>");
    pugi::xml_document header, footer;
    const std::string open = std::string(kRoot).substr(std::string("<w:document").size());
    ASSERT_TRUE(header.load_string(("<w:hdr" + open.substr(0, open.size() - 8) + c.header + "</w:hdr>").c_str()));
    ASSERT_TRUE(footer.load_string(("<w:ftr" + open.substr(0, open.size() - 8) + c.footer + "</w:ftr>").c_str()));
    const TextAreas areas(parsed.body,
                          PageParts{{}, {{"rIdH", header.document_element()}, {"rIdF", footer.document_element()}}});
    const TextArea area = areas.areaOf(parsed.paragraph("body"));
    ASSERT_TRUE(area.heightTwips);
    EXPECT_NEAR(*area.heightTwips, c.height, 1e-6);
    EXPECT_NEAR(*area.widthTwips, 9360, 1e-6);
  }
}

TEST(TextAreasTest, PicturesExpectedInAHeaderCountAndSectionsInheritHeaders) {
  // Section 1 names the header; section 2 names none and inherits it.
  ParsedBody parsed(para("s1", "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
                               "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                               "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/></w:sectPr>") +
                    para("s2") + sectPr(12240, 15840, 1440));
  pugi::xml_document header;
  ASSERT_TRUE(header.load_string(
      "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:p><w:r><w:t>[图:logo]"
      "</w:t></w:r></w:p></w:hdr>"));
  TextAreas areas(parsed.body, PageParts{{}, {{"rIdH", header.document_element()}}});
  EXPECT_NEAR(*areas.areaOf(parsed.paragraph("s2")).heightTwips, 12960, 1e-6);
  // The header's own pictures: at most a quarter of the margins' 12960.
  const pugi::xml_node logo = header.document_element().first_child();
  EXPECT_NEAR(*areas.areaOf(logo).heightTwips, 3240, 1e-6);
  areas.expectPicture(logo, 2000);
  // 720 + 1.1 x 2000 + 72 = 2992.
  for (const char* name : {"s1", "s2"}) {
    SCOPED_TRACE(name);
    EXPECT_NEAR(*areas.areaOf(parsed.paragraph(name)).heightTwips, 15840 - 2992 - 1440, 1e-6);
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
