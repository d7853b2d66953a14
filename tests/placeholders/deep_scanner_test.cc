#include "placeholders/deep_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/docx/fixture.h"

namespace imgfill {
namespace {

using docxtest::paragraph;
using docxtest::run;

const std::string kRoot =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>";

// The scan of one main part given as XML.
struct Scanned {
  explicit Scanned(const std::string& xml) {
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    EXPECT_TRUE(parsed) << parsed.description();
    scan = collectDeepPlaceholders({doc.document_element()});
  }
  pugi::xml_document doc;
  DeepPlaceholderScan scan;
};

std::string body(const std::string& inner) { return kRoot + inner + "</w:body></w:document>"; }

// A text box written twice, as current word processors do: the drawing
// for readers that know it and the older shape as the fallback.
std::string textBox(const std::string& inner) {
  return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
         "<a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
         inner +
         "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
         "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
         inner + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

TEST(DeepScanTest, FindsPlaceholdersWhereverAReaderSeesText) {
  struct Case {
    const char* name;
    std::string xml;
    std::vector<std::string> urls;
    std::size_t count;
  };
  const Case cases[] = {
      {"split into three runs by an East-Asian font",
       body(paragraph(run("[") + run("图", "<w:rFonts w:hint=\"eastAsia\"/>") + run(":http://a.test/1.png]"))),
       {"http://a.test/1.png"}, 1},
      {"marks between the runs",
       body(paragraph(run("x[图") + "<w:proofErr w:type=\"spellStart\"/><w:bookmarkStart w:id=\"0\" w:name=\"b\"/>" +
                      run(":a") + "<w:bookmarkEnd w:id=\"0\"/><w:commentRangeStart w:id=\"1\"/>" +
                      "<w:r><w:lastRenderedPageBreak/><w:t>]y</w:t></w:r>")),
       {"a"}, 1},
      {"a tab inside a run is no text", body(paragraph("<w:r><w:t>[图:a</w:t><w:tab/><w:t>b]</w:t></w:r>")),
       {"ab"}, 1},
      {"table cells at any depth",
       body("<w:tbl><w:tr><w:tc>" + paragraph(run("[图:c1]")) + "</w:tc><w:tc><w:tbl><w:tr><w:tc>" +
            paragraph(run("[图:nested]")) + "</w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>"),
       {"c1", "nested"}, 2},
      {"partly in a hyperlink",
       body(paragraph(run("see [图:") + "<w:hyperlink r:id=\"rId9\" xmlns:r=\"urn:r\">" + run("http://h.test/x.png") +
                      "</w:hyperlink>" + run("] after"))),
       {"http://h.test/x.png"}, 1},
      {"content controls, block and inline",
       body("<w:sdt><w:sdtPr><w:alias w:val=\"[图:not-text]\"/></w:sdtPr><w:sdtContent>" +
            paragraph("<w:sdt><w:sdtContent>" + run("[图:inline]") + "</w:sdtContent></w:sdt>") +
            "</w:sdtContent></w:sdt>"),
       {"inline"}, 1},
      {"inserted text, smart tags, custom XML and simple fields",
       body(paragraph("<w:ins w:id=\"1\">" + run("[图:ins]") + "</w:ins><w:smartTag>" + run("[图:tag]") +
                      "</w:smartTag><w:customXml>" + run("[图:custom]") + "</w:customXml><w:fldSimple>" +
                      run("[图:field]") + "</w:fldSimple>")),
       {"ins", "tag", "custom", "field"}, 4},
      {"never deleted text, moved-away text or field instructions",
       body(paragraph("<w:del w:id=\"2\"><w:r><w:delText>[图:deleted]</w:delText></w:r></w:del>"
                      "<w:moveFrom>" + run("[图:moved]") + "</w:moveFrom>"
                      "<w:r><w:instrText>[图:instr]</w:instrText></w:r><w:del>" + run("[图:wrong-tag]") +
                      "</w:del>")),
       {}, 0},
      {"deleted text between halves passes over",
       body(paragraph(run("[图:a") + "<w:del><w:r><w:delText>zzz</w:delText></w:r></w:del>" + run("b]"))),
       {"ab"}, 1},
      {"a text box in its choice and fallback, after its paragraph",
       body(paragraph(run("[图:outer]") + textBox(paragraph(run("[图:box]"))))), {"outer", "box"}, 3},
      {"the same link twice is one download", body(paragraph(run("[图:a]")) + paragraph(run("x[图:a]"))), {"a"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanned s(c.xml);
    EXPECT_EQ(s.scan.urls, c.urls);
    EXPECT_EQ(s.scan.placeholderCount, c.count);
    // Every placeholder names its link by its place in `urls`.
    for (const ParagraphText& paragraph : s.scan.paragraphs) {
      for (const placeholderMatch& m : paragraph.matches) {
        ASSERT_LT(m.link, s.scan.urls.size());
        EXPECT_EQ(s.scan.urls[m.link], m.url);
      }
    }
    EXPECT_EQ(countDeepPlaceholders({s.doc.document_element()}), c.count);
  }
}

TEST(DeepScanTest, MatchesByNamespaceNotByPrefix) {
  const std::string ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const std::string split = "<r><t>[</t></r><r><t>图:a]</t></r>";
  struct Case {
    const char* name;
    std::string xml;
    std::size_t count;
  };
  const Case cases[] = {
      {"default namespace", "<document xmlns=\"" + ns + "\"><body><p>" + split + "</p></body></document>", 1},
      {"another prefix",
       "<ns0:document xmlns:ns0=\"" + ns +
           "\"><ns0:body><ns0:p><ns0:r><ns0:t>[图:</ns0:t></ns0:r><ns0:r><ns0:t>a]</ns0:t></ns0:r></ns0:p>"
           "</ns0:body></ns0:document>",
       1},
      {"bound anew further down",
       "<x:document xmlns:x=\"urn:other\"><x:body><p xmlns=\"" + ns + "\">" + split + "</p></x:body></x:document>",
       1},
      {"w bound to another namespace is not text",
       "<w:document xmlns:w=\"urn:other\"><w:body><w:p><w:r><w:t>[图:a]</w:t></w:r></w:p></w:body></w:document>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanned s(c.xml);
    EXPECT_EQ(s.scan.placeholderCount, c.count);
  }
}

TEST(DeepScanTest, RecordsThePiecesOfTheJoinedText) {
  Scanned s(body(paragraph(run("前[") + "<w:proofErr/>" + run("图:a]") + run("后"))));
  ASSERT_EQ(s.scan.paragraphs.size(), 1u);
  const ParagraphText& p = s.scan.paragraphs[0];
  ASSERT_EQ(p.pieces.size(), 3u);
  std::string joined;
  for (const TextPiece& piece : p.pieces) {
    EXPECT_EQ(piece.start, static_cast<std::int64_t>(joined.size()));
    EXPECT_STREQ(piece.text.name(), "w:t");
    joined += piece.value;
  }
  EXPECT_EQ(joined, "前[图:a]后");
  ASSERT_EQ(p.matches.size(), 1u);
  EXPECT_EQ(p.matches[0].start, 3);  // after the three bytes of 前
  EXPECT_EQ(p.matches[0].end, 3 + 7);  // [图:a] is seven bytes
}

}  // namespace
}  // namespace imgfill
