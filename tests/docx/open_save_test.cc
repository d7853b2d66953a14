// Opening and saving packages: what survives a round trip, how entries are
// written, and which inputs fail to open.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/document.h"
#include "support/docx/fixture.h"

namespace imgfill::docx {
namespace {

using docxtest::DocxBuilder;
using docxtest::TempDir;

// Canonical text of a tree for equivalence checks: every node, attributes
// sorted (their order carries no meaning), text exactly.
void canonical(pugi::xml_node node, std::string& out) {
  // The walk begins at the children, so the node passed in is not written itself. Given a
  // document, the result covers the root element; the recursive call below relies on the same
  // rule, having written the element's own start first.
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
    switch (n.type()) {
      case pugi::node_element: {
        std::vector<std::string> attributes;
        for (auto a : n.attributes()) attributes.push_back(std::string(a.name()) + "=" + a.value());
        std::sort(attributes.begin(), attributes.end());
        out += "<" + std::string(n.name());
        for (const auto& a : attributes) out += " " + a;
        out += ">";
        canonical(n, out);
        // The closing mark carries no name but still records where the children end: an element b
        // inside a gives two closing marks in a row, while b following a gives one after each.
        out += "</>";
        break;
      }
      // CDATA sections and plain text take the same form, so a save that turns one into the other
      // still counts as equivalent.
      case pugi::node_pcdata:
      case pugi::node_cdata:
        // Text directly under the document lies outside the root element. It is left out so that
        // white space around the root cannot make two trees differ.
        if (n.parent().type() != pugi::node_document) out += "T[" + std::string(n.value()) + "]";
        break;
      case pugi::node_comment:
        out += "C[" + std::string(n.value()) + "]";
        break;
      case pugi::node_pi:
        out += "P[" + std::string(n.name()) + " " + n.value() + "]";
        break;
      // The XML declaration and a doctype end up here, so texts that differ only in those compare
      // equal. Tests that care about them search the saved bytes instead.
      default:
        break;
    }
  }
}

// Gives the canonical form of an entry in a package on disk, for comparison with canonicalText of
// the input. The parsed document is a temporary that lives until the end of the statement that
// walks it, so its nodes stay valid throughout; a node kept beyond that would not.
std::string canonicalEntry(const std::filesystem::path& zip, const std::string& name) {
  std::string out;
  canonical(*docxtest::parseEntry(zip, name), out);
  return out;
}

std::string canonicalText(const std::string& xml) {
  pugi::xml_document doc;
  // parse_full brings in comments and processing instructions but not text made of white space
  // alone, which needs parse_ws_pcdata. Without that flag a lost space between two words, held in
  // a run of its own, would go unnoticed.
  EXPECT_TRUE(doc.load_string(xml.c_str(), pugi::parse_full | pugi::parse_ws_pcdata));
  std::string out;
  canonical(doc, out);
  return out;
}

// Entries that the round trip compares as trees, because a save may write their XML differently.
// The main part is handled by name in the test, since its root may also gain attributes. An entry
// in neither group must come back byte for byte.
const char* const kRewritten[] = {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                  "word/styles.xml"};

TEST(OpenSave, RealisticDocumentRoundTripKeepsEveryPart) {
  TempDir dir;
  DocxBuilder fixture = docxtest::realisticDocument();
  fixture.writeTo(dir / "in.docx");

  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ((*opened)->mainPartName(), "word/document.xml");
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));

  auto inputs = fixture.entries();
  std::vector<std::string> names = docxtest::entryNames(dir / "out.docx");
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names, sorted) << "entries in ascending byte order";
  // The loop below walks the saved names, so a part dropped by the save would never be looked at;
  // the equal count is what catches it. It is an ASSERT because the comparisons that follow mean
  // little once the sets differ.
  ASSERT_EQ(names.size(), inputs.size());

  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // Method 8 is deflate in the ZIP format; 0, used in a later test, means stored.
    EXPECT_EQ(docxtest::compressionMethod(dir / "out.docx", name), 8);
    bool rewritten = name == "word/document.xml" ||
                     std::find(std::begin(kRewritten), std::end(kRewritten), name) != std::end(kRewritten);
    std::string saved = docxtest::readEntry(dir / "out.docx", name);
    if (!rewritten) {
      EXPECT_EQ(saved, inputs[name].bytes) << "unchanged entry byte for byte";
      continue;
    }
    // Ending the pattern with a line break and an opening bracket also fixes what follows the
    // declaration: exactly one line break, then markup at once.
    EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<"));
    if (name != "word/document.xml") {
      EXPECT_EQ(canonicalText(saved), canonicalText(inputs[name].bytes));
    }
  }

  // The main part: the same tree, the root's attributes aside.
  auto in = canonicalText(inputs["word/document.xml"].bytes);
  auto out = canonicalEntry(dir / "out.docx", "word/document.xml");
  // Cutting both texts at their first closing bracket drops the root's start tag, where the save
  // merges in declarations. Everything after it, from the first child on, has to match exactly.
  EXPECT_EQ(in.substr(in.find('>')), out.substr(out.find('>')));
  // White-space-only text, the comment and the processing instruction.
  std::string saved = docxtest::readEntry(dir / "out.docx", "word/document.xml");
  // These look at the raw bytes because the trees compared above cannot show how a character was
  // written. A tab standing alone must be a reference, and quotes in text become numeric
  // references.
  EXPECT_NE(saved.find("<w:t xml:space=\"preserve\"> </w:t>"), std::string::npos);
  EXPECT_NE(saved.find("<w:t xml:space=\"preserve\">&#x9;</w:t>"), std::string::npos);
  EXPECT_NE(saved.find("<!-- reviewer note: keep this --><?app-marker keep=\"yes\"?>"), std::string::npos);
  EXPECT_NE(saved.find("Quotes &#34; and &#39; and &lt;tags&gt; </w:t>"), std::string::npos);
}

TEST(OpenSave, RootKeepsItsDeclarationsAndMergesTheRequiredOnes) {
  TempDir dir;
  docxtest::realisticDocument().writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened);
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));
  // Both saves come from the same open document, so the second one meets whatever the first left
  // in memory. The checks below read this second output, where a repeated merge would show.
  ASSERT_TRUE((*opened)->save(dir / "again.docx")) << "a second save merges nothing twice";

  auto doc = docxtest::parseEntry(dir / "again.docx", "word/document.xml");
  pugi::xml_node root = doc->document_element();
  std::vector<std::string> seen;
  for (auto a : root.attributes()) {
    // The name is counted before it is added to the list, so a first appearance gives 0 and a
    // repeat gives 1 and fails.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), a.name()), 0) << a.name();
    seen.push_back(a.name());
  }
  // The input's 35 declarations and the three it lacked (w10's peers are in).
  for (const char* prefix : {"w", "r", "wp", "o", "v", "w10", "wps", "wpg", "mc", "wp14", "w14", "w15",
                             "wpc", "cx8", "w16du", "wne"}) {
    EXPECT_TRUE(root.attribute(("xmlns:" + std::string(prefix)).c_str())) << prefix;
  }
  // The exact string matters, order included: prefixes already listed keep their places and a
  // missing one goes to the end, here wp14.
  EXPECT_STREQ(root.attribute("mc:Ignorable").value(), "w14 w15 w16se w16cid w16 w16cex w16sdtdh w16du wp14");
}

// One root start tag to save. The attributes are raw text for the builder to place in the tag, so
// a case can bind a prefix to an unusual namespace or leave it undeclared.
struct RootCase {
  const char* name;
  const char* attributes;
  const char* ignorable;  // expected mc:Ignorable
};

TEST(OpenSave, RootIgnorableListIsMergedAndDeclared) {
  // The expected lists follow one rule: declared prefixes from the input keep their order, then
  // those missing from w14, wp14, w15 are appended in that order. For the input list zz w15, zz
  // has no declaration and goes, w15 stays first, and w14 and wp14 follow. In the last case mc is
  // not the compatibility namespace, so its list is not taken over and w does not appear.
  const RootCase cases[] = {
      {"bare", "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"", "w14 wp14 w15"},
      {"undeclared prefix dropped",
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"zz w15\"",
       "w15 w14 wp14"},
      {"other compatibility prefix",
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:ve=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
       "xmlns:w16=\"http://schemas.microsoft.com/office/word/2018/wordml\" ve:Ignorable=\"w16\"",
       "w16 w14 wp14 w15"},
      {"mc bound to another namespace",
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:mc=\"urn:example:not-compatibility\" mc:Ignorable=\"w\"",
       "w14 wp14 w15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DocxBuilder().rootAttributes(c.attributes).body(docxtest::textParagraph("x")).writeTo(dir / "in.docx");
    auto opened = Document::open(dir / "in.docx");
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE((*opened)->save(dir / "out.docx"));
    auto doc = docxtest::parseEntry(dir / "out.docx", "word/document.xml");
    pugi::xml_node root = doc->document_element();
    EXPECT_STREQ(root.attribute("mc:Ignorable").value(), c.ignorable);
    // A list found under another compatibility prefix moves to mc:Ignorable and must not remain
    // under its old name as well.
    EXPECT_FALSE(root.attribute("ve:Ignorable"));
    std::vector<std::string> names;
    for (auto a : root.attributes()) names.emplace_back(a.name());
    std::sort(names.begin(), names.end());
    // Sorting puts equal names side by side, so adjacent_find reaches the end only when no name
    // occurs twice.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "an attribute twice";
    // This is a lower bound rather than an exact count, since the cases bring different numbers of
    // attributes of their own.
    EXPECT_GE(std::distance(root.attributes_begin(), root.attributes_end()), 13);
  }
}

// A save keeps the way an entry was packed and changes only the separators in its name. The
// builder is told to store the picture under the backslash spelling, the name it was added with,
// while the output is read back under the forward-slash one.
TEST(OpenSave, StoredAndBackslashEntriesStayStoredUnderForwardSlashNames) {
  TempDir dir;
  std::string png = docxtest::pngBytes(2, 2);
  DocxBuilder()
      .body(docxtest::textParagraph("x"))
      .part("word\\media\\image1.png", png)
      .part("customXml/item1.xml", "<a>  kept  </a>")
      .stored("customXml/item1.xml")
      .stored("word\\media\\image1.png")
      .writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image1.png"), png);
  EXPECT_EQ(docxtest::compressionMethod(dir / "out.docx", "word/media/image1.png"), 0);
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "customXml/item1.xml"), "<a>  kept  </a>");
  EXPECT_EQ(docxtest::compressionMethod(dir / "out.docx", "customXml/item1.xml"), 0);
  EXPECT_TRUE(verifyDocument(dir / "out.docx"));
}

TEST(OpenSave, AbsoluteTargetsAndMainPartOutsideWord) {
  TempDir dir;
  DocxBuilder builder;
  // The XML is taken while the builder still has its main part in the usual place; the same text
  // is then added again as doc/main.xml.
  std::string doc = builder.body(docxtest::textParagraph("moved")).documentXml();
  // The styles target starts with a slash and so counts from the package root. Resolved against
  // the main part's folder it would name doc/word/styles.xml, which does not exist, and a missing
  // styles part makes the open fail. The first officeDocument relationship points at a part that
  // is absent too, so the open succeeds only if the second one is used.
  builder.without("word/document.xml")
      .without("word/_rels/document.xml.rels")
      .part("doc/main.xml", doc)
      .part("doc/_rels/main.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" + std::string(docxtest::kStylesType) +
                "\" Target=\"/word/styles.xml\"/></Relationships>")
      .part("_rels/.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" + std::string(docxtest::kOfficeDocumentType) +
                "\" Target=\"word/none.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                docxtest::kOfficeDocumentType + "\" Target=\"/doc/main.xml\"/></Relationships>");
  builder.writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ((*opened)->mainPartName(), "doc/main.xml") << "the last officeDocument relationship wins";
  // The steps go from the body to its paragraph, run and text, proving that the content came from
  // the moved part.
  EXPECT_STREQ((*opened)->body().first_child().first_child().first_child().text().get(), "moved");
}

// An input that must not open. The bytes are the whole file, so a case can be a damaged package or
// no package at all.
struct BadInput {
  const char* name;
  std::string bytes;
  const char* messagePart;  // expected within the error message
};

// Builds the failing inputs, most of them by taking one part away from the builder's package or
// replacing it, so that the expected message can name the part at fault.
std::vector<BadInput> badInputs() {
  // A ZIP file has its central directory at the end, so the first half of this one has lost the
  // list of its entries.
  std::string valid = DocxBuilder().body(docxtest::textParagraph("x")).bytes();
  // The target exists and only the relationship's type URI differs, so the failure must come from
  // the type and not from a missing part.
  std::string otherType = DocxBuilder()
                              .part("_rels/.rels",
                                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                                    "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
                                    "purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\" "
                                    "Target=\"word/document.xml\"/></Relationships>")
                              .bytes();
  // An XML part, never parsed but read for its drawing ids, whose data no
  // longer matches its CRC.
  std::string badCrc = DocxBuilder()
                           .part("word/footer9.xml", "<w:ftr>0123456789-payload-0123456789</w:ftr>")
                           .stored("word/footer9.xml")
                           .bytes();
  // The entry is stored, so its text can be found in the package as it stands. The replacement has
  // the same nine characters in length, which keeps sizes and offsets right and leaves the CRC as
  // the sole mismatch.
  badCrc.replace(badCrc.find("-payload-"), 9, "-PAYLOAD-");
  return {
      {"empty file", "", "read zip"},
      {"not a zip", "Just some text, like a lock file ~$report.docx would hold.", "read zip"},
      {"truncated", valid.substr(0, valid.size() / 2), "read zip"},
      {"no content types", DocxBuilder().without("[Content_Types].xml").bytes(), "[Content_Types].xml"},
      {"no package relationships", DocxBuilder().without("_rels/.rels").bytes(), "_rels/.rels"},
      {"no main part", DocxBuilder().without("word/document.xml").bytes(), "word/document.xml"},
      // A missing relationships part of the main part is no error: it counts
      // as empty (PackageForms.MainPartWithoutRelationships...). A malformed
      // one still fails.
      {"malformed main relationships", DocxBuilder().part("word/_rels/document.xml.rels", "<Relationships").bytes(),
       "word/_rels/document.xml.rels"},
      {"style relationship names a missing part", DocxBuilder().without("word/styles.xml").bytes(),
       "word/styles.xml"},
      {"malformed main part", DocxBuilder().part("word/document.xml", "<w:document><w:body>").bytes(),
       "parse word/document.xml"},
      {"malformed content types", DocxBuilder().part("[Content_Types].xml", "<Types").bytes(),
       "parse [Content_Types].xml"},
      {"malformed styles", DocxBuilder().part("word/styles.xml", "<a></b>").bytes(), "parse word/styles.xml"},
      {"empty main part", DocxBuilder().part("word/document.xml", "").bytes(), "parse word/document.xml"},
      {"strict main relationship only", otherType, "root officeDocument type not found"},
      {"target above the root",
       DocxBuilder()
           .part("_rels/.rels",
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"" + std::string(docxtest::kOfficeDocumentType) +
                     "\" Target=\"../document.xml\"/></Relationships>")
           .bytes(),
       "names no part"},
      {"bad crc in an XML part", badCrc, "word/footer9.xml"},
  };
}

TEST(OpenSave, BadInputFailsWithAClearMessage) {
  for (const auto& c : badInputs()) {
    SCOPED_TRACE(c.name);
    // Each input is tried from memory, where the message is checked, and again from disk, so that
    // both ways of opening and the separate verification have to refuse it.
    auto opened = Document::openBytes(c.bytes);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().message().find(c.messagePart), std::string::npos) << opened.error().message();

    TempDir dir;
    docxtest::writeFile(dir / "bad.docx", c.bytes);
    EXPECT_FALSE(Document::open(dir / "bad.docx"));
    EXPECT_FALSE(verifyDocument(dir / "bad.docx"));
  }
}

// Turns the CRC of one entry, in its local header and in the central
// directory, into one that its data cannot have.
void corruptCrc(std::string& zip, const std::string& name) {
  // The first signature marks a local file header and the second a central directory record. Both
  // hold a copy of the CRC, and changing them alike keeps equal copies equal, so the mismatch is
  // with the data and not between the headers.
  for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
    bool local = signature[2] == '\x03';
    // Offsets count from the signature. In a local header the CRC starts at byte 14 and the name
    // at 30; in a central record they start at 16 and 46.
    std::size_t nameOffset = local ? 30 : 46;
    std::size_t crcOffset = local ? 14 : 16;
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
      // XOR with a non-zero value always changes the byte, so the new CRC differs from the
      // recorded one whatever that was.
      if (zip.compare(at + nameOffset, name.size(), name) == 0) zip[at + crcOffset] ^= 0x5A;
    }
  }
}

// Media are not inflated when a document opens; a damaged one must still
// never reach a saved document.
TEST(OpenSave, DamagedMediaFailTheSaveAndLeaveNoFile) {
  // Both packings are tried because a stored entry has no compressed stream that could fail to
  // inflate; its CRC is the only thing here that can give the damage away.
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "deflated");
    TempDir dir;
    DocxBuilder builder;
    builder.body(docxtest::textParagraph("x")).part("word/media/image1.png", docxtest::pngBytes(30, 30));
    if (stored) builder.stored("word/media/image1.png");
    std::string bytes = builder.bytes();
    corruptCrc(bytes, "word/media/image1.png");
    docxtest::writeFile(dir / "in.docx", bytes);

    // The entry check finds the damage straight from the file. The open that follows must still
    // succeed, which leaves it to the save to refuse and to name the entry.
    EXPECT_FALSE(checkPackageEntries(dir / "in.docx"));
    auto opened = Document::open(dir / "in.docx");
    ASSERT_TRUE(opened) << opened.error().message();
    auto saved = (*opened)->save(dir / "out.docx");
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message().find("word/media/image1.png"), std::string::npos)
        << saved.error().message();
    EXPECT_FALSE(std::filesystem::exists(dir / "out.docx"));
  }
}

TEST(OpenSave, MissingFileAndFolderFail) {
  TempDir dir;
  auto missing = Document::open(dir / "none.docx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no such file or directory");
  // A path that exists but is a folder has to fail as well, not just one that is absent.
  EXPECT_FALSE(Document::open(dir.path()));
}

TEST(OpenSave, DoctypeIsKeptAndNeverExpanded) {
  TempDir dir;
  DocxBuilder()
      .documentProlog("<!DOCTYPE w:document [<!ENTITY boom \"BOOM\">]>")
      .body(docxtest::paragraph("<w:r><w:t>&boom;</w:t></w:r>"))
      .writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));
  std::string saved = docxtest::readEntry(dir / "out.docx", "word/document.xml");
  EXPECT_NE(saved.find("<!DOCTYPE w:document [<!ENTITY boom \"BOOM\">]>"), std::string::npos);
  // The kept doctype contains BOOM itself, so a search for the bare word would find it there. With
  // the closing tag added, the pattern matches only if the entity was expanded in the text.
  EXPECT_EQ(saved.find("BOOM</w:t>"), std::string::npos);
}

TEST(OpenSave, AttributeAndTextEscapesSurvive) {
  TempDir dir;
  // A tab and a line feed written as references stay themselves; raw ones
  // in an attribute are spaces to every reader.
  DocxBuilder()
      .body("<w:p w:x=\"a&#9;b&#10;c d\te\"><w:r><w:t>1&#13;2 &amp; &quot;3&quot;</w:t></w:r></w:p>")
      .writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE((*opened)->save(dir / "out.docx"));
  std::string saved = docxtest::readEntry(dir / "out.docx", "word/document.xml");
  // The two references come back in hexadecimal form, while the raw tab between d and e has become
  // a plain space.
  EXPECT_NE(saved.find("w:x=\"a&#x9;b&#xA;c d e\""), std::string::npos) << saved;
  // The carriage return must stay a reference: XML readers turn a raw one into a line feed, so
  // writing it plainly would change the text at the next open.
  EXPECT_NE(saved.find("<w:t>1&#xD;2 &amp; &#34;3&#34;</w:t>"), std::string::npos) << saved;
}

}  // namespace
}  // namespace imgfill::docx
