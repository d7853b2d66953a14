/*
 * Checks the replacement of placeholders such as [图:a] by pictures across a whole document,
 * including placeholders split over several runs, inside hyperlinks or inserted text, and in
 * headers. The tests build a document and pass it through rewriteDeep, which scans it, prepares
 * the pictures by link and rewrites each record found. Those that inspect the result save the
 * document and parse it again, so they judge the written file and not the tree in memory. Many
 * expectations use shape, which turns a paragraph into a short string of runs, wrappers and marks.
 */
#include "placeholders/rewriting.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "placeholders/filled_document.h"
#include "support/docx/fixture.h"

namespace imgfill {
namespace {

using placeholderstest::LinkFailures;
using placeholderstest::LinkFiles;

using docxtest::DocxBuilder;
using docxtest::paragraph;
using docxtest::run;
using docxtest::TempDir;
using placeholderstest::OpenedDocument;

// A paragraph's content at a glance: each run in parentheses with its text,
// "<pic>" for a drawing and "\t" for a tab; wrappers as NAME{...}; marks
// such as bookmarks as [NAME].
std::string shape(pugi::xml_node node) {
  std::string out;
  for (pugi::xml_node child : node.children()) {
    // Text, comments and other nodes that are not elements do not show in the result.
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.name();
    if (name == "w:r") {
      // The parentheses are written even for a run without content, so an empty run left behind
      // shows as "()" and fails the comparison.
      out += "(";
      for (pugi::xml_node part : child.children()) {
        const std::string partName = part.name();
        if (partName == "w:t") out += part.text().get();
        if (partName == "w:drawing") out += "<pic>";
        // Writes a backslash and a t, two characters and not a tab, so expected strings spell it
        // the same way.
        if (partName == "w:tab") out += "\\t";
      }
      out += ")";
    } else if (name == "w:hyperlink" || name == "w:ins" || name == "w:smartTag") {
      // substr(2) drops the "w:" prefix, and the recursion shows the runs inside: a hyperlink
      // around one run with x gives hyperlink{(x)}.
      out += name.substr(2) + "{" + shape(child) + "}";
    } else if (name != "w:pPr") {
      // Any other element shows by name, so a mark that is lost or moved changes the string.
      // Paragraph properties are left out.
      out += "[" + name.substr(2) + "]";
    }
  }
  return out;
}

// Scans the whole document deeply and rewrites every record; the first
// error, if any. Pictures that cannot be made go to `notPlaced`; without
// it, every picture must be made.
Status rewriteDeep(docx::Document& document, const RewriteOptions& options, const LinkFiles& images,
                   const LinkFailures& failures, std::vector<PictureNotPlaced>* notPlacedOut = nullptr) {
  IMGFILL_ASSIGN_OR_RETURN(const PlaceholderScan scan, collectPlaceholders(document, ScanReach::Everywhere));
  // The links found by the scan are matched with the given files and failures. A link in neither
  // makes applyReplacements return an error.
  const LinkPictures pictures = placeholderstest::picturesFor(scan.urls, images, failures);
  std::vector<PictureNotPlaced> notPlaced;
  for (const ParagraphText& record : scan.paragraphs) {
    // The same list goes into each call, so pictures that could not be made add up over all
    // records in the order they are met.
    Status status = applyReplacements(document, options, record, pictures, notPlaced);
    // Stops at the first error. Records handled before it are not rolled back, and the list is not
    // handed to the caller.
    if (!status) return status;
  }
  if (notPlacedOut != nullptr) {
    *notPlacedOut = std::move(notPlaced);
    return {};
  }
  for (const PictureNotPlaced& picture : notPlaced) {
    // Marks the test as failed but does not stop it; the function still returns success, so the
    // caller's own checks run as well.
    ADD_FAILURE() << "not placed: " << picture.link << " (" << picture.error.message() << ")";
  }
  return {};
}

LinkFiles pngFor(const TempDir& dir, std::initializer_list<std::string> links) {
  LinkFiles images;
  for (const std::string& link : links) {
    // The map's size is read before the link goes in, so distinct links get distinct files: "a"
    // becomes 0.png and "b" becomes 1.png.
    const auto path = dir / (std::to_string(images.size()) + ".png");
    docxtest::writeFile(path, docxtest::pngBytes(2, 2));
    images[link] = path.string();
  }
  return images;
}

TEST(ApplyReplacementsEverywhereTest, PicturesTakeThePlaceholdersPlace) {
  struct Case {
    const char* name;
    std::string paragraphXml;
    std::string expected;
  };
  const std::string bold = "<w:b/>";
  // The picture takes the place where the placeholder begins. In the split hyperlink case "[图:"
  // stands before the link and "a" inside it, so the picture lands in front; the hyperlink is left
  // empty and disappears. A run with text after the placeholder is divided, and what follows, such
  // as a tab, goes into the second part.
  const Case cases[] = {
      {"three runs used up", paragraph(run("[") + run("图") + run(":a]")), "(<pic>)"},
      {"text around keeps its runs", paragraph(run("前文[") + run("图:a]后文", bold)), "(前文)(<pic>)(后文)"},
      {"two in one run", paragraph(run("a[图:a]b[图:b]c")), "(a)(<pic>)(b)(<pic>)(c)"},
      {"marks between the halves stay",
       paragraph(run("x[") + "<w:proofErr w:type=\"spellStart\"/>" + run("图") +
                 "<w:bookmarkStart w:id=\"0\" w:name=\"m\"/>" + run(":a]y")),
       "(x)(<pic>)[proofErr][bookmarkStart](y)"},
      {"a tab after the placeholder moves with the rest of its run",
       paragraph("<w:r><w:t>a[图:a]</w:t><w:tab/><w:t>b</w:t></w:r>"), "(a)(<pic>)(\\tb)"},
      {"half in a hyperlink: the empty hyperlink goes",
       paragraph(run("see [图:") + "<w:hyperlink w:history=\"1\">" + run("a") + "</w:hyperlink>" + run("] end")),
       "(see )(<pic>)( end)"},
      {"wholly in a hyperlink with text", paragraph("<w:hyperlink>" + run("x[图:a]y") + "</w:hyperlink>"),
       "hyperlink{(x)(<pic>)(y)}"},
      {"a hyperlink of the placeholder alone leaves the picture",
       paragraph(run("go ") + "<w:hyperlink>" + run("[图:a]") + "</w:hyperlink>"), "(go )(<pic>)"},
      {"inside inserted text", paragraph("<w:ins w:id=\"3\">" + run("i[图:a]") + "</w:ins>"), "ins{(i)(<pic>)}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    OpenedDocument doc(DocxBuilder().body(c.paragraphXml));
    ASSERT_TRUE(doc.ok());
    // The false means that placeholders of failed pictures are removed and not kept. Files exist
    // for both links, though most cases use only "a".
    ASSERT_TRUE(rewriteDeep(doc.document(), {false, {}}, pngFor(dir, {"a", "b"}), {}));
    auto saved = doc.saveAndParse(dir / "out.docx");
    ASSERT_TRUE(saved);
    pugi::xml_node p = saved->child("w:document").child("w:body").child("w:p");
    EXPECT_EQ(shape(p), c.expected);
  }
}

TEST(ApplyReplacementsEverywhereTest, TheTextAroundKeepsItsFormatting) {
  TempDir dir;
  // The placeholder opens in an italic run and closes in a bold one, so the text on each side must
  // keep the properties of its own run.
  OpenedDocument doc(DocxBuilder().body(paragraph("<w:r w:rsidR=\"00AA\"><w:rPr><w:i/></w:rPr><w:t>前[图:</w:t></w:r>"
                                                  "<w:r><w:rPr><w:b/></w:rPr><w:t>a] 后</w:t></w:r>")));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(rewriteDeep(doc.document(), {false, {}}, pngFor(dir, {"a"}), {}));
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);
  pugi::xml_node p = saved->child("w:document").child("w:body").child("w:p");
  std::vector<pugi::xml_node> runs;
  for (pugi::xml_node r : p.children("w:r")) runs.push_back(r);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_STREQ(runs[0].attribute("w:rsidR").value(), "00AA");
  EXPECT_TRUE(runs[0].child("w:rPr").child("w:i"));
  EXPECT_STREQ(runs[0].child("w:t").text().get(), "前");
  EXPECT_TRUE(runs[1].child("w:drawing"));
  EXPECT_TRUE(runs[2].child("w:rPr").child("w:b"));
  EXPECT_STREQ(runs[2].child("w:t").text().get(), " 后");
  // The remaining text begins with a space, which Word may drop on loading unless xml:space says
  // preserve.
  EXPECT_STREQ(runs[2].child("w:t").attribute("xml:space").value(), "preserve");
}

TEST(ApplyReplacementsEverywhereTest, FailedPicturesAreDroppedOrKeptUntouched) {
  const std::string xml = paragraph(run("x[") + run("图:a]y"));
  struct Case {
    bool keep;
    std::string expected;
  };
  // With keep set, the text stays divided over its two runs exactly as before; without it, both
  // halves of the placeholder go and x and y remain in separate runs.
  for (const Case& c : {Case{false, "(x)(y)"}, Case{true, "(x[)(图:a]y)"}}) {
    SCOPED_TRACE(c.keep);
    TempDir dir;
    OpenedDocument doc(DocxBuilder().body(xml));
    ASSERT_TRUE(doc.ok());
    testing::internal::CaptureStderr();
    // The failure is passed in for link "a" and no list is given for pictures not placed, so a
    // failed download that was also reported there would fail the test.
    ASSERT_TRUE(rewriteDeep(doc.document(), {c.keep, {}}, {}, {{"a", Error("download failed")}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto saved = doc.saveAndParse(dir / "out.docx");
    ASSERT_TRUE(saved);
    EXPECT_EQ(shape(saved->child("w:document").child("w:body").child("w:p")), c.expected);
  }
}

TEST(ApplyReplacementsEverywhereTest, PicturesThatCannotBeMadeAreHandedBackNotPrinted) {
  const std::string xml = paragraph(run("x[") + run("图:a]y[图:a]"));
  struct Case {
    bool keep;
    std::string expected;
  };
  // Here the link occurs twice, once split over two runs and once whole. Dropping removes both,
  // and keeping restores neither more nor less than the original text.
  for (const Case& c : {Case{false, "(x)(y)"}, Case{true, "(x[)(图:a]y[图:a])"}}) {
    SCOPED_TRACE(c.keep);
    TempDir dir;
    // The file exists, so the link counts as obtained; the failure comes only when its bytes are
    // read as an image, whatever the extension says.
    docxtest::writeFile(dir / "a.png", "<html>not an image</html>");
    const std::string path = (dir / "a.png").string();
    OpenedDocument doc(DocxBuilder().body(xml));
    ASSERT_TRUE(doc.ok());
    std::vector<PictureNotPlaced> notPlaced;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rewriteDeep(doc.document(), {c.keep, {}}, {{"a", path}}, {}, &notPlaced));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // There is one entry for each placeholder, not for each link, so the two uses of "a" give two.
    ASSERT_EQ(notPlaced.size(), 2u);
    for (const PictureNotPlaced& picture : notPlaced) {
      EXPECT_EQ(picture.link, "a");
      EXPECT_EQ(picture.error.message(), "load image metadata " + path + ": image: unknown format");
    }
    auto saved = doc.saveAndParse(dir / "out.docx");
    ASSERT_TRUE(saved);
    EXPECT_EQ(shape(saved->child("w:document").child("w:body").child("w:p")), c.expected);
  }
}

TEST(ApplyReplacementsEverywhereTest, AnUnknownLinkIsAnError) {
  OpenedDocument doc(DocxBuilder().body(paragraph(run("[图:a]"))));
  ASSERT_TRUE(doc.ok());
  // Link "a" has neither a file nor a failure. Unlike a failed download, which is dropped or kept,
  // this ends the rewriting with an error.
  Status status = rewriteDeep(doc.document(), {false, {}}, {}, {});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "unexpected missing image for a");
}

TEST(ApplyReplacementsEverywhereTest, HeadersAndFootersGetTheirOwnRelationships) {
  TempDir dir;
  DocxBuilder builder;
  builder.body(paragraph(run("body [图:a]")))
      .header("header1.xml", paragraph(run("logo [图:a]")))
      .footer("footer1.xml", paragraph(run("foot")));
  OpenedDocument doc(builder);
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(rewriteDeep(doc.document(), {false, {}}, pngFor(dir, {"a"}), {}));
  const auto out = dir / "out.docx";
  ASSERT_TRUE(doc.saveAndParse(out));

  // The header's picture points through the header's own, new relationships.
  auto header = docxtest::parseEntry(out, "word/header1.xml");
  ASSERT_TRUE(header);
  // Matching on local-name() finds the element whatever namespace prefix it was written with.
  pugi::xpath_node blip = header->select_node("//*[local-name()='blip']");
  ASSERT_TRUE(blip);
  const std::string id = blip.node().attribute("r:embed").value();
  auto rels = docxtest::parseEntry(out, "word/_rels/header1.xml.rels");
  ASSERT_TRUE(rels);
  // The id is looked up in the header's own relationships, because relationship ids hold only
  // within the part they belong to; the same id in the body may mean another target.
  pugi::xml_node rel = rels->document_element().find_child_by_attribute("Relationship", "Id", id.c_str());
  ASSERT_TRUE(rel);
  const std::string target = rel.attribute("Target").value();
  // Targets are relative to the folder of the part that uses them, here word/.
  EXPECT_TRUE(docxtest::hasEntry(out, "word/" + target)) << target;
  // Its media part differs from the body's; the drawing ids differ too.
  auto bodyRels = docxtest::parseEntry(out, "word/_rels/document.xml.rels");
  std::set<std::string> targets;
  for (pugi::xml_node r : bodyRels->document_element().children("Relationship")) targets.insert(r.attribute("Target").value());
  // The body shows the same link, yet its picture must not point to the header's media part.
  EXPECT_EQ(targets.count(target), 0u);
  auto main = docxtest::parseEntry(out, "word/document.xml");
  const std::string bodyId = main->select_node("//*[local-name()='docPr']").node().attribute("id").value();
  const std::string headerId = header->select_node("//*[local-name()='docPr']").node().attribute("id").value();
  // Drawing ids are counted across the parts and not afresh in each one, so the body and the
  // header must not both use the same number.
  EXPECT_NE(bodyId, headerId);
  // The content types know .rels parts; the footer without placeholders is
  // byte for byte what it was.
  EXPECT_NE(docxtest::readEntry(out, "[Content_Types].xml").find("Extension=\"rels\""), std::string::npos);
  // Comparing raw bytes would reveal even a footer that was parsed and written again with the same
  // content but other spacing.
  EXPECT_EQ(docxtest::readEntry(out, "word/footer1.xml"), builder.entries().at("word/footer1.xml").bytes);
}

}  // namespace
}  // namespace imgfill
