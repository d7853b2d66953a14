#include "placeholders/scanner.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "package/document.h"
#include "support/docx/fixture.h"

namespace imgfill {
namespace {

using docxtest::DocxBuilder;
using docxtest::paragraph;
using docxtest::run;
using docxtest::textParagraph;

// The main part of a fixture document, parsed as the document reader does;
// white space between elements is kept, so a paragraph's XML children
// include text nodes that are no paragraph content.
class ParsedBody {
 public:
  explicit ParsedBody(const DocxBuilder& builder) {
    const std::string xml = builder.documentXml();
    const pugi::xml_parse_result parsed =
        doc_.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    EXPECT_TRUE(parsed) << parsed.description();
  }
  explicit ParsedBody(const std::string& bodyXml) : ParsedBody(DocxBuilder().body(bodyXml)) {}

  pugi::xml_node body() { return doc_.child("w:document").child("w:body"); }
  PlaceholderScan scan() { return collectPlaceholders({doc_.document_element()}, ScanReach::BodyRuns); }

 private:
  pugi::xml_document doc_;
};

struct Found {
  std::string url;
  std::int64_t start, end;
  bool operator==(const Found& o) const { return url == o.url && start == o.start && end == o.end; }
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.url << " " << f.start << ".." << f.end << "}";
}

std::vector<Found> found(std::string_view text) {
  std::vector<Found> out;
  for (const placeholderMatch& m : findPlaceholders(text)) out.push_back({m.url, m.start, m.end});
  return out;
}

TEST(PlaceholderPatternTest, IsTheAgreedText) {
  EXPECT_EQ(placeholderRe().pattern(), "\\[\\x{56FE}:([^\\]\\s]+)\\]");
  EXPECT_EQ(placeholderRe().pattern().size(), 23u);
  EXPECT_TRUE(placeholderRe().ok());
}

struct TextCase {
  const char* name;
  std::string text;
  std::vector<Found> expected;
};

TEST(PlaceholderPatternTest, FindsPlaceholdersInText) {
  const TextCase cases[] = {
      {"two with CJK around", "前文[图:a]中间[图:b]后文", {{"a", 6, 13}, {"b", 19, 26}}},
      {"whole text", "[图:https://x.example/p.png?a=1&b=2]",
       {{"https://x.example/p.png?a=1&b=2", 0, 37}}},
      {"empty link", "[图:]", {}},
      {"space after colon", "[图: a]", {}},
      {"space before bracket", "[图:a ]", {}},
      {"full-width colon", "[图：a]", {}},
      {"tab, LF, FF and CR end nothing but spoil it",
       "[图:a\tb] [图:a\nb] [图:a\fb] [图:a\rb]", {}},
      {"nested opening", "[图:a[图:b]", {{"a[图:b", 0, 13}}},
      {"space between two openings", "[图:a [图:b]", {{"b", 7, 14}}},
      {"double opening bracket", "[[图:a]", {{"a", 1, 8}}},
      {"double closing bracket", "[图:a]]", {{"a", 0, 7}}},
      {"ideographic space in link", "[图:a\u3000b]", {{"a\u3000b", 0, 11}}},
      {"no-break space in link", "[图:a\u00A0b]", {{"a\u00A0b", 0, 10}}},
      {"vertical tab in link", "[图:a\vb]", {{"a\vb", 0, 9}}},
      {"adjacent", "[图:a][图:a]", {{"a", 0, 7}, {"a", 7, 14}}},
      {"case kept", "[图:A][图:a]", {{"A", 0, 7}, {"a", 7, 14}}},
      {"other character", "[圖:a]", {}},
      {"no opening bracket", "图:a]", {}},
      {"unclosed", "[图:abc", {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(c.text), c.expected);
  }
}

TEST(ExtractRunTextTest, JoinsTextElementsAndIgnoresEverythingElse) {
  ParsedBody doc(paragraph(
      "<w:r><w:rPr><w:b/></w:rPr><w:t>[图:ab</w:t><w:tab/><w:t>c]</w:t><w:br/>"
      "<w:delText>deleted</w:delText><w:instrText> HYPERLINK </w:instrText>"
      "<w:drawing/><w:t xml:space=\"preserve\"> &amp;&lt;&#x56FE;</w:t>"
      "<w:t><![CDATA[<raw>]]></w:t></w:r>"));
  const pugi::xml_node r = doc.body().child("w:p").child("w:r");
  EXPECT_EQ(extractRunText(r), "[图:abc] &<图<raw>");
}

// The run that holds the text at `offset` of the record's paragraph text.
pugi::xml_node runAt(const ParagraphText& record, std::int64_t offset) {
  for (const TextPiece& piece : record.pieces) {
    if (offset >= piece.start && offset < piece.start + static_cast<std::int64_t>(piece.value.size())) {
      return piece.text.parent();
    }
  }
  return {};
}

// The position of `node` among the element children of its parent.
int elementIndex(pugi::xml_node node) {
  int index = 0;
  for (pugi::xml_node n = node.parent().first_child(); n && n != node; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) ++index;
  }
  return index;
}

TEST(CollectPlaceholdersTest, RecordsRunsWithOffsetsIntoTheScannedText) {
  ParsedBody doc(paragraph(run("前文[图:a]中间[图:b]后文")));
  const PlaceholderScan scan = doc.scan();
  ASSERT_EQ(scan.paragraphs.size(), 1u);
  const ParagraphText& para = scan.paragraphs[0];
  EXPECT_EQ(para.paragraph, doc.body().child("w:p"));
  EXPECT_EQ(para.reach, ScanReach::BodyRuns);
  ASSERT_EQ(para.pieces.size(), 1u);
  EXPECT_EQ(para.pieces[0].text, para.paragraph.child("w:r").child("w:t"));
  EXPECT_EQ(para.pieces[0].start, 0);
  EXPECT_EQ(para.pieces[0].value, "前文[图:a]中间[图:b]后文");
  ASSERT_EQ(para.matches.size(), 2u);
  EXPECT_EQ(para.matches[0].url, "a");
  EXPECT_EQ(para.matches[0].start, 6);
  EXPECT_EQ(para.matches[0].end, 13);
  EXPECT_EQ(para.matches[1].url, "b");
  EXPECT_EQ(para.matches[1].start, 19);
  EXPECT_EQ(para.matches[1].end, 26);
  EXPECT_EQ(scan.urls, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(scan.placeholderCount, 2u);
  EXPECT_EQ(scan.unvisited, 0u);
}

TEST(CollectPlaceholdersTest, TakesOnlyRunsDirectlyInTheParagraph) {
  ParsedBody doc(paragraph(
      "<w:pPr><w:jc w:val=\"center\"/></w:pPr>"
      "<w:hyperlink r:id=\"rId9\">" + run("[图:inside-link]") + "</w:hyperlink>\n  " +
      run("[图:x]") + "<w:bookmarkStart w:id=\"0\" w:name=\"b\"/>" + run("plain") +
      "<w:bookmarkEnd w:id=\"0\"/>" + run("tail [图:y]")));
  const PlaceholderScan scan = doc.scan();
  ASSERT_EQ(scan.paragraphs.size(), 1u);
  const ParagraphText& para = scan.paragraphs[0];
  // The paragraph's text is read whole, the hyperlink's too; its
  // placeholder is only counted.
  std::string joined;
  for (const TextPiece& piece : para.pieces) joined += piece.value;
  EXPECT_EQ(joined, "[图:inside-link][图:x]plaintail [图:y]");
  ASSERT_EQ(para.matches.size(), 2u);
  EXPECT_EQ(para.matches[0].start, 17);
  EXPECT_EQ(elementIndex(runAt(para, para.matches[0].start)), 2);
  EXPECT_EQ(elementIndex(runAt(para, para.matches[1].start)), 6);
  EXPECT_EQ(extractRunText(runAt(para, para.matches[1].start)), "tail [图:y]");
  EXPECT_EQ(scan.urls, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(scan.unvisited, 1u);
}

TEST(CollectPlaceholdersTest, HyperlinkFirstLeavesTheRunSecond) {
  ParsedBody doc(paragraph("<w:hyperlink r:id=\"rId9\">" + run("link") + "</w:hyperlink>" +
                           run("[图:a]")));
  const PlaceholderScan scan = doc.scan();
  ASSERT_EQ(scan.paragraphs.size(), 1u);
  ASSERT_EQ(scan.paragraphs[0].matches.size(), 1u);
  EXPECT_EQ(elementIndex(runAt(scan.paragraphs[0], scan.paragraphs[0].matches[0].start)), 1);
}

TEST(CollectPlaceholdersTest, TabSeparatedPiecesFormOnePlaceholder) {
  ParsedBody doc(paragraph("<w:r><w:t>[图:ab</w:t><w:tab/><w:t>c]</w:t></w:r>"));
  const PlaceholderScan scan = doc.scan();
  ASSERT_EQ(scan.paragraphs.size(), 1u);
  const ParagraphText& para = scan.paragraphs[0];
  ASSERT_EQ(para.pieces.size(), 2u);
  EXPECT_EQ(para.pieces[0].value, "[图:ab");
  EXPECT_EQ(para.pieces[1].value, "c]");
  EXPECT_EQ(para.pieces[1].start, 7);
  ASSERT_EQ(para.matches.size(), 1u);
  EXPECT_EQ(para.matches[0].url, "abc");
  EXPECT_EQ(para.matches[0].end, 9);
}

TEST(CollectPlaceholdersTest, ListsDistinctLinksInOrderOfFirstAppearance) {
  ParsedBody doc(textParagraph("[图:c] and [图:a] and [图:c]") +
                 paragraph(run("[图:b]") + run("[图:a][图:A]")) + textParagraph("nothing") +
                 textParagraph("[图:a&b] [图:a]"));
  const PlaceholderScan scan = doc.scan();
  EXPECT_EQ(scan.urls, (std::vector<std::string>{"c", "a", "b", "A", "a&b"}));
  // Each placeholder's link by its place in `urls`, in document order.
  std::vector<std::size_t> links;
  for (const ParagraphText& paragraph : scan.paragraphs) {
    for (const placeholderMatch& m : paragraph.matches) links.push_back(m.link);
  }
  EXPECT_EQ(links, (std::vector<std::size_t>{0, 1, 0, 2, 1, 3, 4, 1}));
  ASSERT_EQ(scan.paragraphs.size(), 3u);
  EXPECT_EQ(scan.paragraphs[0].matches.size(), 3u);
  const ParagraphText& two = scan.paragraphs[1];
  ASSERT_EQ(two.matches.size(), 3u);
  EXPECT_EQ(elementIndex(runAt(two, two.matches[0].start)), 0);
  EXPECT_EQ(elementIndex(runAt(two, two.matches[1].start)), 1);
  EXPECT_EQ(elementIndex(runAt(two, two.matches[2].start)), 1);
  EXPECT_EQ(scan.paragraphs[2].matches[0].url, "a&b");
  EXPECT_EQ(scan.placeholderCount, 8u);
}

TEST(CollectPlaceholdersTest, SearchesOnlyRunsDirectlyInBodyParagraphs) {
  DocxBuilder builder;
  builder
      .body(
          // Split over two runs.
          paragraph(run("[图:spl") + run("it]")) +
          // In a table cell.
          "<w:tbl><w:tr><w:tc>" + textParagraph("[图:cell]") + "</w:tc></w:tr></w:tbl>" +
          // In a hyperlink, a content control, a field result in a smart tag.
          paragraph("<w:hyperlink w:anchor=\"x\">" + run("[图:hyper]") + "</w:hyperlink>") +
          "<w:sdt><w:sdtContent>" + textParagraph("[图:sdt]") + "</w:sdtContent></w:sdt>" +
          paragraph("<w:ins w:id=\"1\">" + run("[图:inserted]") + "</w:ins>") +
          paragraph("<w:r><w:delText>[图:deleted]</w:delText></w:r>") +
          paragraph("<w:r><w:instrText>[图:instr]</w:instrText></w:r>") +
          paragraph(run("")) + "<w:sectPr/>")
      .header("header1.xml", textParagraph("[图:head]"))
      .footer("footer1.xml", textParagraph("[图:foot]"));
  ParsedBody doc(builder);
  const PlaceholderScan scan = doc.scan();
  EXPECT_TRUE(scan.paragraphs.empty());
  EXPECT_TRUE(scan.urls.empty());
  // Split, cell, hyperlink, content control and inserted text, in the main
  // part; deleted text and field instructions are no text.
  EXPECT_EQ(scan.unvisited, 5u);
}

TEST(CollectPlaceholdersTest, OtherPartsAreCountedForTheNoticeOnly) {
  const auto build = [](const std::string& footerXml) {
    return DocxBuilder()
        .body(paragraph(run("[图:a]")) + "<w:tbl><w:tr><w:tc>" + textParagraph("[图:cell]") + "</w:tc></w:tr></w:tbl>")
        .header("header1.xml", textParagraph("[图:head]"))
        .footer("footer1.xml", footerXml);
  };
  auto opened = docx::Document::openBytes(build(paragraph(run("[图:f1][图:f2]"))).bytes());
  ASSERT_TRUE(opened) << opened.error().message();
  const Result<PlaceholderScan> scan = collectPlaceholders(**opened, ScanReach::BodyRuns);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->urls, std::vector<std::string>{"a"});
  EXPECT_EQ(scan->unvisited, 4u);  // the cell, the header's and the footer's two

  // A footer that does not parse: the default never needs it, so the parts
  // beside the main one count none, and only a scan of everything fails.
  DocxBuilder broken = build("");
  broken.part("word/footer1.xml", "<w:ftr");
  auto damaged = docx::Document::openBytes(broken.bytes());
  ASSERT_TRUE(damaged) << damaged.error().message();
  const Result<PlaceholderScan> partial = collectPlaceholders(**damaged, ScanReach::BodyRuns);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->urls, std::vector<std::string>{"a"});
  EXPECT_EQ(partial->unvisited, 1u);
  EXPECT_FALSE(collectPlaceholders(**damaged, ScanReach::Everywhere));
}

TEST(CollectPlaceholdersTest, NoBodyGivesEmptyLists) {
  const PlaceholderScan none = collectPlaceholders({pugi::xml_node()}, ScanReach::BodyRuns);
  EXPECT_TRUE(none.paragraphs.empty());
  EXPECT_TRUE(none.urls.empty());

  ParsedBody empty("");
  const PlaceholderScan scan = empty.scan();
  EXPECT_TRUE(scan.paragraphs.empty());
  EXPECT_TRUE(scan.urls.empty());
}

TEST(CollectPlaceholdersTest, RealisticDocumentFindsOnlyBodyParagraphPlaceholders) {
  // Put placeholders in every kind of place that a real document has: a
  // heading, text boxes (in a run of a body paragraph), a hyperlink, a table
  // cell, a header, and a plain closing paragraph.
  std::string xml = docxtest::realisticDocument().documentXml();
  const auto replaceAll = [&xml](const std::string& from, const std::string& to) {
    std::size_t at = 0;
    int count = 0;
    while ((at = xml.find(from, at)) != std::string::npos) {
      xml.replace(at, from.size(), to);
      at += to.size();
      ++count;
    }
    EXPECT_GT(count, 0) << from;
  };
  replaceAll("报告 Report", "报告 [图:heading] Report");
  replaceAll("Text box words", "[图:textbox]");
  replaceAll(">a link<", ">[图:hyperlink]<");
  replaceAll("cell one", "[图:cell]");
  replaceAll("Closing words.", "Closing [图:closing] words.");
  ParsedBody doc(docxtest::realisticDocument().part("word/document.xml", xml));
  const PlaceholderScan scan = doc.scan();
  EXPECT_EQ(scan.urls, (std::vector<std::string>{"heading", "closing"}));
  ASSERT_EQ(scan.paragraphs.size(), 2u);
  // pPr, bookmarkStart, then the run.
  const ParagraphText& heading = scan.paragraphs[0];
  EXPECT_EQ(elementIndex(runAt(heading, heading.matches[0].start)), 2);
  const ParagraphText& closing = scan.paragraphs[1];
  EXPECT_EQ(extractRunText(runAt(closing, closing.matches[0].start)), "Closing [图:closing] words.");
}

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
    scan = collectPlaceholders({doc.document_element()}, ScanReach::Everywhere);
    bodyRuns = collectPlaceholders({doc.document_element()}, ScanReach::BodyRuns);
  }
  pugi::xml_document doc;
  PlaceholderScan scan;      // everywhere
  PlaceholderScan bodyRuns;  // the same tree, by default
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

TEST(EverywhereScanTest, FindsPlaceholdersWhereverAReaderSeesText) {
  struct Case {
    const char* name;
    std::string xml;
    std::vector<std::string> urls;
    std::size_t count;
    std::size_t bodyRuns;  // those of them the default takes
  };
  const Case cases[] = {
      {"split into three runs by an East-Asian font",
       body(paragraph(run("[") + run("图", "<w:rFonts w:hint=\"eastAsia\"/>") + run(":http://a.test/1.png]"))),
       {"http://a.test/1.png"}, 1, 0},
      {"marks between the runs",
       body(paragraph(run("x[图") + "<w:proofErr w:type=\"spellStart\"/><w:bookmarkStart w:id=\"0\" w:name=\"b\"/>" +
                      run(":a") + "<w:bookmarkEnd w:id=\"0\"/><w:commentRangeStart w:id=\"1\"/>" +
                      "<w:r><w:lastRenderedPageBreak/><w:t>]y</w:t></w:r>")),
       {"a"}, 1, 0},
      {"a tab inside a run is no text", body(paragraph("<w:r><w:t>[图:a</w:t><w:tab/><w:t>b]</w:t></w:r>")),
       {"ab"}, 1, 1},
      {"table cells at any depth",
       body("<w:tbl><w:tr><w:tc>" + paragraph(run("[图:c1]")) + "</w:tc><w:tc><w:tbl><w:tr><w:tc>" +
            paragraph(run("[图:nested]")) + "</w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>"),
       {"c1", "nested"}, 2, 0},
      {"partly in a hyperlink",
       body(paragraph(run("see [图:") + "<w:hyperlink r:id=\"rId9\" xmlns:r=\"urn:r\">" + run("http://h.test/x.png") +
                      "</w:hyperlink>" + run("] after"))),
       {"http://h.test/x.png"}, 1, 0},
      {"content controls, block and inline",
       body("<w:sdt><w:sdtPr><w:alias w:val=\"[图:not-text]\"/></w:sdtPr><w:sdtContent>" +
            paragraph("<w:sdt><w:sdtContent>" + run("[图:inline]") + "</w:sdtContent></w:sdt>") +
            "</w:sdtContent></w:sdt>"),
       {"inline"}, 1, 0},
      {"inserted text, smart tags, custom XML and simple fields",
       body(paragraph("<w:ins w:id=\"1\">" + run("[图:ins]") + "</w:ins><w:smartTag>" + run("[图:tag]") +
                      "</w:smartTag><w:customXml>" + run("[图:custom]") + "</w:customXml><w:fldSimple>" +
                      run("[图:field]") + "</w:fldSimple>")),
       {"ins", "tag", "custom", "field"}, 4, 0},
      {"never deleted text, moved-away text or field instructions",
       body(paragraph("<w:del w:id=\"2\"><w:r><w:delText>[图:deleted]</w:delText></w:r></w:del>"
                      "<w:moveFrom>" + run("[图:moved]") + "</w:moveFrom>"
                      "<w:r><w:instrText>[图:instr]</w:instrText></w:r><w:del>" + run("[图:wrong-tag]") +
                      "</w:del>")),
       {}, 0, 0},
      {"deleted text between halves passes over",
       body(paragraph(run("[图:a") + "<w:del><w:r><w:delText>zzz</w:delText></w:r></w:del>" + run("b]"))),
       {"ab"}, 1, 0},
      {"a text box in its choice and fallback, after its paragraph",
       body(paragraph(run("[图:outer]") + textBox(paragraph(run("[图:box]"))))), {"outer", "box"}, 3, 1},
      {"the same link twice is one download", body(paragraph(run("[图:a]")) + paragraph(run("x[图:a]"))), {"a"}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scanned s(c.xml);
    EXPECT_EQ(s.scan.urls, c.urls);
    EXPECT_EQ(s.scan.placeholderCount, c.count);
    EXPECT_EQ(s.scan.unvisited, 0u);
    // Every placeholder names its link by its place in `urls`.
    for (const ParagraphText& paragraph : s.scan.paragraphs) {
      for (const placeholderMatch& m : paragraph.matches) {
        ASSERT_LT(m.link, s.scan.urls.size());
        EXPECT_EQ(s.scan.urls[m.link], m.url);
      }
    }
    // The default's one walk counts what it does not take.
    EXPECT_EQ(s.bodyRuns.placeholderCount, c.bodyRuns);
    EXPECT_EQ(s.bodyRuns.unvisited, c.count - c.bodyRuns);
  }
}

TEST(EverywhereScanTest, MatchesByNamespaceNotByPrefix) {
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
    // Split over runs: the default takes none of them, and counts them.
    EXPECT_EQ(s.bodyRuns.unvisited, c.count);
  }
}

TEST(EverywhereScanTest, RecordsThePiecesOfTheJoinedText) {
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
