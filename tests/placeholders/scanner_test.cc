#include "placeholders/scanner.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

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
  PlaceholderScan scan() { return collectPlaceholders(body()); }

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

TEST(CollectPlaceholdersTest, RecordsRunsWithOffsetsIntoTheScannedText) {
  ParsedBody doc(paragraph(run("前文[图:a]中间[图:b]后文")));
  const PlaceholderScan scan = doc.scan();
  ASSERT_EQ(scan.placeholders.size(), 1u);
  const paragraphPlaceholders& para = scan.placeholders[0];
  EXPECT_EQ(para.paragraph, doc.body().child("w:p"));
  ASSERT_EQ(para.runs.size(), 1u);
  const runPlaceholder& rp = para.runs[0];
  EXPECT_EQ(rp.runIndex, 0);
  EXPECT_EQ(rp.original, "前文[图:a]中间[图:b]后文");
  EXPECT_EQ(rp.run, para.paragraph.child("w:r"));
  ASSERT_EQ(rp.matches.size(), 2u);
  EXPECT_EQ(rp.matches[0].url, "a");
  EXPECT_EQ(rp.matches[0].start, 6);
  EXPECT_EQ(rp.matches[0].end, 13);
  EXPECT_EQ(rp.matches[1].url, "b");
  EXPECT_EQ(rp.matches[1].start, 19);
  EXPECT_EQ(rp.matches[1].end, 26);
  EXPECT_EQ(scan.urls, (std::vector<std::string>{"a", "b"}));
}

TEST(CollectPlaceholdersTest, IndexCountsEveryChildOfTheParagraph) {
  ParsedBody doc(paragraph(
      "<w:pPr><w:jc w:val=\"center\"/></w:pPr>"
      "<w:hyperlink r:id=\"rId9\">" + run("[图:inside-link]") + "</w:hyperlink>\n  " +
      run("[图:x]") + "<w:bookmarkStart w:id=\"0\" w:name=\"b\"/>" + run("plain") +
      "<w:bookmarkEnd w:id=\"0\"/>" + run("tail [图:y]")));
  const PlaceholderScan scan = doc.scan();
  ASSERT_EQ(scan.placeholders.size(), 1u);
  const auto& runs = scan.placeholders[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].runIndex, 2);
  EXPECT_EQ(runs[1].runIndex, 6);
  EXPECT_EQ(extractRunText(runs[1].run), "tail [图:y]");
  EXPECT_EQ(scan.urls, (std::vector<std::string>{"x", "y"}));
}

TEST(CollectPlaceholdersTest, HyperlinkFirstGivesRunIndexOne) {
  ParsedBody doc(paragraph("<w:hyperlink r:id=\"rId9\">" + run("link") + "</w:hyperlink>" +
                           run("[图:a]")));
  const PlaceholderScan scan = doc.scan();
  ASSERT_EQ(scan.placeholders.size(), 1u);
  ASSERT_EQ(scan.placeholders[0].runs.size(), 1u);
  EXPECT_EQ(scan.placeholders[0].runs[0].runIndex, 1);
}

TEST(CollectPlaceholdersTest, TabSeparatedPiecesFormOnePlaceholder) {
  ParsedBody doc(paragraph("<w:r><w:t>[图:ab</w:t><w:tab/><w:t>c]</w:t></w:r>"));
  const PlaceholderScan scan = doc.scan();
  ASSERT_EQ(scan.placeholders.size(), 1u);
  const runPlaceholder& rp = scan.placeholders[0].runs[0];
  EXPECT_EQ(rp.original, "[图:abc]");
  ASSERT_EQ(rp.matches.size(), 1u);
  EXPECT_EQ(rp.matches[0].url, "abc");
}

TEST(CollectPlaceholdersTest, ListsDistinctLinksInOrderOfFirstAppearance) {
  ParsedBody doc(textParagraph("[图:c] and [图:a] and [图:c]") +
                 paragraph(run("[图:b]") + run("[图:a][图:A]")) + textParagraph("nothing") +
                 textParagraph("[图:a&b] [图:a]"));
  const PlaceholderScan scan = doc.scan();
  EXPECT_EQ(scan.urls, (std::vector<std::string>{"c", "a", "b", "A", "a&b"}));
  // Each placeholder's link by its place in `urls`, in document order.
  std::vector<std::size_t> links;
  for (const paragraphPlaceholders& paragraph : scan.placeholders) {
    for (const runPlaceholder& run : paragraph.runs) {
      for (const placeholderMatch& m : run.matches) links.push_back(m.link);
    }
  }
  EXPECT_EQ(links, (std::vector<std::size_t>{0, 1, 0, 2, 1, 3, 4, 1}));
  ASSERT_EQ(scan.placeholders.size(), 3u);
  EXPECT_EQ(scan.placeholders[0].runs[0].matches.size(), 3u);
  ASSERT_EQ(scan.placeholders[1].runs.size(), 2u);
  EXPECT_EQ(scan.placeholders[1].runs[1].runIndex, 1);
  EXPECT_EQ(scan.placeholders[2].runs[0].matches[0].url, "a&b");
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
  EXPECT_TRUE(scan.placeholders.empty());
  EXPECT_TRUE(scan.urls.empty());
}

TEST(CollectPlaceholdersTest, NoBodyGivesEmptyLists) {
  const PlaceholderScan none = collectPlaceholders(pugi::xml_node());
  EXPECT_TRUE(none.placeholders.empty());
  EXPECT_TRUE(none.urls.empty());

  ParsedBody empty("");
  const PlaceholderScan scan = empty.scan();
  EXPECT_TRUE(scan.placeholders.empty());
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
  ASSERT_EQ(scan.placeholders.size(), 2u);
  // pPr, bookmarkStart, then the run.
  EXPECT_EQ(scan.placeholders[0].runs[0].runIndex, 2);
  EXPECT_EQ(scan.placeholders[1].runs[0].original, "Closing [图:closing] words.");
}

}  // namespace
}  // namespace imgfill
