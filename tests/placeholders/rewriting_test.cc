#include "placeholders/rewriting.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "placeholders/filled_document.h"
#include "placeholders/image_headers.h"
#include "support/docx/fixture.h"

namespace imgfill {
namespace {

using placeholderstest::LinkFailures;
using placeholderstest::LinkFiles;

using docxtest::DocxBuilder;
using docxtest::paragraph;
using docxtest::run;
using docxtest::TempDir;
using placeholderstest::describeChildren;
using placeholderstest::elementChildren;
using placeholderstest::OpenedDocument;
using placeholderstest::outerXml;
using Children = std::vector<std::string>;

constexpr const char* kPicture = "<picture>";

// Writes a small decodable PNG for each link and maps the link to it.
LinkFiles pngFiles(const TempDir& dir, std::initializer_list<std::string> links) {
  LinkFiles images;
  int n = 0;
  for (const std::string& link : links) {
    const auto path = dir / ("img" + std::to_string(++n) + ".png");
    docxtest::writeFile(path, docxtest::pngBytes(static_cast<std::uint32_t>(n), 1));
    images[link] = path.string();
  }
  return images;
}

LinkFailures failed(std::initializer_list<std::string> links) {
  LinkFailures failures;
  for (const std::string& link : links) failures.emplace(link, Error("download failed"));
  return failures;
}

// The body's paragraphs of the saved document.
std::vector<pugi::xml_node> paragraphs(const pugi::xml_document& saved) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node p : saved.child("w:document").child("w:body").children("w:p")) out.push_back(p);
  return out;
}

TEST(ApplyReplacementsTest, WorkedExampleInAllThreeOutcomes) {
  struct Case {
    const char* name;
    bool placeB;
    bool keep;
    Children expected;
  };
  const Case cases[] = {
      {"both placed", true, false, {"前文", kPicture, "中间", kPicture, "后文"}},
      {"b failed, dropped", false, false, {"前文", kPicture, "中间", "后文"}},
      {"b failed, kept", false, true, {"前文", kPicture, "中间", "[图:b]", "后文"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    OpenedDocument doc(DocxBuilder().body(paragraph(run("前文[图:a]中间[图:b]后文"))));
    ASSERT_TRUE(doc.ok());
    LinkFiles images = c.placeB ? pngFiles(dir, {"a", "b"}) : pngFiles(dir, {"a"});
    const LinkFailures failures = c.placeB ? LinkFailures{} : failed({"b"});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(doc.rewriteAll({c.keep, {}}, images, failures));
    // A download failure was reported by the pipeline already; the
    // rewriting itself never prints.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(doc.notPlaced(), std::vector<std::string>{});
    auto saved = doc.saveAndParse(dir / "out.docx");
    ASSERT_TRUE(saved);
    const auto paras = paragraphs(*saved);
    ASSERT_EQ(paras.size(), 1u);
    EXPECT_EQ(describeChildren(paras[0]), c.expected);
  }
}

TEST(ApplyReplacementsTest, PicturesFollowTheirPlaceholdersInOrder) {
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(paragraph(run("[图:wide]x[图:narrow]"))));
  ASSERT_TRUE(doc.ok());
  docxtest::writeFile(dir / "wide.png", docxtest::pngBytes(192, 1));
  docxtest::writeFile(dir / "narrow.png", docxtest::pngBytes(96, 1));
  const LinkFiles images{{"wide", (dir / "wide.png").string()}, {"narrow", (dir / "narrow.png").string()}};
  ASSERT_TRUE(doc.rewriteAll({}, images, {}));
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);
  const auto children = elementChildren(paragraphs(*saved)[0]);
  ASSERT_EQ(children.size(), 3u);
  const auto cx = [](pugi::xml_node r) {
    return r.child("w:drawing").child("wp:inline").child("wp:extent").attribute("cx").as_llong();
  };
  EXPECT_EQ(cx(children[0]), 2 * 914400);
  EXPECT_EQ(cx(children[2]), 914400);
}

TEST(ApplyReplacementsTest, RunThatWasOnlyAFailedPlaceholderLeavesAnEmptyParagraph) {
  TempDir dir;
  OpenedDocument doc(
      DocxBuilder().body(docxtest::textParagraph("before") + paragraph(run("[图:x]")) +
                         docxtest::textParagraph("after")));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc.rewriteAll({false, {}}, {}, failed({"x"})));
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);
  const auto paras = paragraphs(*saved);
  ASSERT_EQ(paras.size(), 3u);
  EXPECT_EQ(describeChildren(paras[0]), Children{"before"});
  EXPECT_TRUE(elementChildren(paras[1]).empty());
  EXPECT_EQ(describeChildren(paras[2]), Children{"after"});
}

TEST(ApplyReplacementsTest, PreservesSpaceExactlyWherePiecesHaveEdgeWhiteSpace) {
  struct Case {
    std::string piece;
    bool preserve;
  };
  const Case cases[] = {
      {"前文", false},          {"two words", false},   {" 后文", true},
      {"前文 ", true},          {"尾\u3000", true},     {"\u00A0lead", true},
      {"\u2003em", true},       {"tab\t", true},        {"mid\u3000dle", false},
      {"\u0085next", true},     {"x", false},
  };
  std::string body;
  for (const Case& c : cases) body += paragraph(run(c.piece + "[图:gone]"));
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(body));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc.rewriteAll({false, {}}, {}, failed({"gone"})));
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);
  const auto paras = paragraphs(*saved);
  ASSERT_EQ(paras.size(), std::size(cases));
  for (std::size_t i = 0; i < paras.size(); ++i) {
    SCOPED_TRACE(cases[i].piece);
    const auto children = elementChildren(paras[i]);
    ASSERT_EQ(children.size(), 1u);
    const pugi::xml_node t = children[0].child("w:t");
    EXPECT_EQ(t.text().as_string(), cases[i].piece);
    const pugi::xml_attribute space = t.attribute("xml:space");
    if (cases[i].preserve) {
      EXPECT_STREQ(space.value(), "preserve");
    } else {
      EXPECT_FALSE(space);
    }
  }
}

TEST(ApplyReplacementsTest, TextRunsCarryTheTemplatesFormattingAndRevisionIds) {
  const std::string properties =
      "<w:rPr><w:rStyle w:val=\"Strong\"/><w:rFonts w:ascii=\"Arial\" w:eastAsia=\"SimSun\"/>"
      "<w:b/><w:i/><w:color w:val=\"FF0000\"/><w:sz w:val=\"28\"/><w:u w:val=\"single\"/></w:rPr>";
  const std::string formatted =
      "<w:r w:rsidDel=\"00DD0000\" w:rsidR=\"00BB0000\" w:rsidRPr=\"00AA0000\">" + properties +
      "<w:t xml:space=\"preserve\">前[图:ok]中[图:bad]后</w:t></w:r>";
  const std::string plain = "<w:r w:rsidR=\"00CC0000\"><w:t>左[图:bad]右</w:t></w:r>";
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(paragraph(formatted) + paragraph(plain)));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc.rewriteAll({true, {}}, pngFiles(dir, {"ok"}), failed({"bad"})));
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);
  const auto paras = paragraphs(*saved);
  ASSERT_EQ(paras.size(), 2u);
  EXPECT_EQ(describeChildren(paras[0]), (Children{"前", kPicture, "中", "[图:bad]", "后"}));

  pugi::xml_document expectedProperties;
  ASSERT_TRUE(expectedProperties.load_string(
      ("<x xmlns:w=\"" + std::string(docxtest::kWordNs) + "\">" + properties + "</x>").c_str()));
  for (pugi::xml_node r : elementChildren(paras[0])) {
    SCOPED_TRACE(outerXml(r));
    if (r.child("w:drawing")) {
      // The picture run is the document's own: no properties, no ids.
      EXPECT_FALSE(r.first_attribute());
      EXPECT_FALSE(r.child("w:rPr"));
      continue;
    }
    std::vector<std::string> attributes;
    for (pugi::xml_attribute a : r.attributes()) attributes.push_back(a.name() + std::string("=") + a.value());
    EXPECT_EQ(attributes, (std::vector<std::string>{"w:rsidRPr=00AA0000", "w:rsidR=00BB0000",
                                                    "w:rsidDel=00DD0000"}));
    const auto children = elementChildren(r);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(outerXml(children[0]), outerXml(expectedProperties.first_child().first_child()));
    EXPECT_STREQ(children[1].name(), "w:t");
    // The template's own space attribute is not carried over.
    EXPECT_FALSE(children[1].attribute("xml:space"));
  }

  EXPECT_EQ(describeChildren(paras[1]), (Children{"左", "[图:bad]", "右"}));
  for (pugi::xml_node r : elementChildren(paras[1])) {
    SCOPED_TRACE(outerXml(r));
    EXPECT_EQ(outerXml(r).find("<w:r w:rsidR=\"00CC0000\"><w:t>"), 0u);
    EXPECT_FALSE(r.child("w:rPr"));
  }
}

TEST(ApplyReplacementsTest, SavedTextRunsHaveTheAgreedForm) {
  const std::string tmpl =
      "<w:r w:rsidR=\"00BB0000\" w:rsidRPr=\"00AA0000\"><w:rPr><w:b/></w:rPr>"
      "<w:t>He said \"hi\" &amp; it's &lt;ok&gt;&#x9;x&#xD;&#xA;y [图:gone]z</w:t></w:r>";
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(paragraph(tmpl)));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc.rewriteAll({false, {}}, {}, failed({"gone"})));
  ASSERT_TRUE(doc.saveAndParse(dir / "out.docx"));
  const std::string xml = docxtest::readEntry(dir / "out.docx", "word/document.xml");
  EXPECT_NE(xml.find("<w:p><w:r w:rsidRPr=\"00AA0000\" w:rsidR=\"00BB0000\"><w:rPr><w:b/></w:rPr>"
                     "<w:t xml:space=\"preserve\">He said &#34;hi&#34; &amp; it&#39;s &lt;ok&gt;"
                     "&#x9;x&#xD;&#xA;y </w:t></w:r><w:r w:rsidRPr=\"00AA0000\" w:rsidR=\"00BB0000\">"
                     "<w:rPr><w:b/></w:rPr><w:t>z</w:t></w:r></w:p>"),
            std::string::npos)
      << xml;
}

TEST(ApplyReplacementsTest, OtherRunContentIsNotCarriedOver) {
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(
      paragraph("<w:r><w:t>a</w:t><w:tab/><w:t>b[图:x]</w:t><w:br/></w:r>") +
      paragraph("<w:r><w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"1\"/></wp:inline></w:drawing>"
                "<w:t>[图:x]</w:t></w:r>")));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc.rewriteAll({}, pngFiles(dir, {"x"}), {}));
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);
  const auto paras = paragraphs(*saved);
  ASSERT_EQ(paras.size(), 2u);
  EXPECT_EQ(describeChildren(paras[0]), (Children{"ab", kPicture}));
  EXPECT_FALSE(paras[0].find_node([](pugi::xml_node n) {
    return std::string(n.name()) == "w:tab" || std::string(n.name()) == "w:br";
  }));
  EXPECT_EQ(describeChildren(paras[1]), Children{kPicture});
  const pugi::xml_node extent =
      paras[1].child("w:r").child("w:drawing").child("wp:inline").child("wp:extent");
  EXPECT_EQ(extent.attribute("cx").as_llong(), 9524);
  EXPECT_EQ(paras[1].child("w:r").next_sibling(), pugi::xml_node());
}

TEST(ApplyReplacementsTest, SameLinkTwiceGivesTwoPictures) {
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(paragraph(run("[图:a] and [图:a]"))));
  ASSERT_TRUE(doc.ok());
  const LinkFiles images = pngFiles(dir, {"a"});
  ASSERT_TRUE(doc.rewriteAll({}, images, {}));
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);
  EXPECT_EQ(describeChildren(paragraphs(*saved)[0]), (Children{kPicture, " and ", kPicture}));
  const std::string bytes = docxtest::readFile(images.at("a"));
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image1.png"), bytes);
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image2.png"), bytes);
}

TEST(ApplyReplacementsTest, OtherChildrenKeepTheirIdentityAndPlace) {
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(paragraph(
      "<w:pPr><w:jc w:val=\"center\"/></w:pPr><w:hyperlink w:anchor=\"top\">" + run("[图:a]") +
      "</w:hyperlink>" + run("x[图:a]y") + "<w:bookmarkStart w:id=\"0\" w:name=\"m\"/>" +
      run("plain") + run("[图:b]") + "<w:bookmarkEnd w:id=\"0\"/>")));
  ASSERT_TRUE(doc.ok());
  const pugi::xml_node para = doc.document().body().child("w:p");
  const auto before = elementChildren(para);
  ASSERT_EQ(before.size(), 7u);

  const Result<PlaceholderScan> scan = collectPlaceholders(doc.document(), ScanReach::BodyRuns);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->paragraphs.size(), 1u);
  std::vector<PictureNotPlaced> notPlaced;
  const LinkPictures pictures = placeholderstest::picturesFor(scan->urls, pngFiles(dir, {"a", "b"}));
  ASSERT_TRUE(applyReplacements(doc.document(), {}, scan->paragraphs[0], pictures, notPlaced));
  EXPECT_TRUE(notPlaced.empty());

  const auto after = elementChildren(para);
  ASSERT_EQ(after.size(), 9u);
  EXPECT_EQ(after[0], before[0]);  // pPr
  EXPECT_EQ(after[1], before[1]);  // hyperlink, its placeholder untouched
  EXPECT_EQ(extractRunText(after[1].child("w:r")), "[图:a]");
  EXPECT_EQ(placeholderstest::describe(after[2]), "x");
  EXPECT_EQ(placeholderstest::describe(after[3]), kPicture);
  EXPECT_EQ(placeholderstest::describe(after[4]), "y");
  EXPECT_EQ(after[5], before[3]);  // bookmarkStart
  EXPECT_EQ(after[6], before[4]);  // plain run
  EXPECT_EQ(placeholderstest::describe(after[7]), kPicture);
  EXPECT_EQ(after[8], before[6]);  // bookmarkEnd
  EXPECT_EQ(std::string(outerXml(after[6])), std::string(outerXml(before[4])));
}

TEST(ApplyReplacementsTest, ImagesAreLookedUpBeforeFailures) {
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(paragraph(run("[图:both]"))));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc.rewriteAll({true, {}}, pngFiles(dir, {"both"}), failed({"both"})));
  auto saved = doc.saveAndParse(dir / "out.docx");
  ASSERT_TRUE(saved);
  EXPECT_EQ(describeChildren(paragraphs(*saved)[0]), Children{kPicture});
}

TEST(ApplyReplacementsTest, LinkInNeitherMapStopsTheDocument) {
  TempDir dir;
  OpenedDocument doc(DocxBuilder().body(paragraph(run("ok [图:a] then [图:zz] end"))));
  ASSERT_TRUE(doc.ok());
  const pugi::xml_node para = doc.document().body().child("w:p");
  const std::string before = outerXml(para);
  const Status status = doc.rewriteAll({true, {}}, pngFiles(dir, {"a"}), failed({"b"}));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "unexpected missing image for zz");
  // The run's half-built replacement, picture of a included, is taken out.
  EXPECT_EQ(outerXml(para), before);
}

TEST(ApplyReplacementsTest, RecordsWithOffsetsOutsideTheTextFailCleanly) {
  OpenedDocument doc(docxtest::DocxBuilder().body(paragraph(run("[图:a]")) + paragraph(run("[图:") + run("a]"))));
  ASSERT_TRUE(doc.ok());
  const Result<PlaceholderScan> scan = collectPlaceholders(doc.document(), ScanReach::BodyRuns);
  ASSERT_TRUE(scan);
  ASSERT_EQ(scan->paragraphs.size(), 1u);
  const LinkPictures pictures = placeholderstest::picturesFor(scan->urls, {}, failed({"a"}));
  const pugi::xml_node para = scan->paragraphs[0].paragraph;
  const std::string before = outerXml(para);
  for (const auto& [start, end] : {std::pair{0, 99}, std::pair{5, 3}, std::pair{-1, 7}}) {
    ParagraphText broken = scan->paragraphs[0];
    broken.matches[0].start = start;
    broken.matches[0].end = end;
    std::vector<PictureNotPlaced> notPlaced;
    const Status status = applyReplacements(doc.document(), {}, broken, pictures, notPlaced);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "placeholder offsets outside the paragraph text for a");
    EXPECT_EQ(outerXml(para), before);
  }

  // A placeholder over two runs cannot be rebuilt run by run.
  const Result<PlaceholderScan> everywhere = collectPlaceholders(doc.document(), ScanReach::Everywhere);
  ASSERT_TRUE(everywhere);
  ASSERT_EQ(everywhere->paragraphs.size(), 2u);
  ParagraphText split = everywhere->paragraphs[1];
  split.reach = ScanReach::BodyRuns;
  const std::string splitBefore = outerXml(split.paragraph);
  std::vector<PictureNotPlaced> notPlaced;
  const Status status = applyReplacements(doc.document(), {}, split,
                                          placeholderstest::picturesFor(everywhere->urls, {}, failed({"a"})), notPlaced);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "placeholder offsets outside the run text for a");
  EXPECT_EQ(outerXml(split.paragraph), splitBefore);
}

struct BadImageCase {
  const char* name;
  const char* fileName;
  std::string bytes;      // nothing is written when empty
  std::string errorTail;  // after "load image metadata <path>: " or as the whole cause
  bool atAdd;             // failed when adding rather than when reading the header
};

TEST(ApplyReplacementsTest, BadImagesCostOnlyTheirPlaceholder) {
  using namespace imagetest;
  const BadImageCase cases[] = {
      {"html page", "page.png", "<html>sorry</html>", "image: unknown format", false},
      {"bmp data", "pic.bmp", "BM" + std::string(60, '\0'), "image: unknown format", false},
      {"truncated png", "cut.png", docxtest::pngBytes(4, 4).substr(0, 20),
       "png: truncated IHDR chunk", false},
      {"png of 2^31 pixels", "huge.png", pngHeader(0x80000000u, 1),
       "png: invalid image size 2147483648x1", false},
      {"truncated jpeg", "cut.jpg", jpegHeader(5, 5).substr(0, 30), "jpeg: truncated header",
       false},
      {"webp name, png data", "pic.webp", docxtest::pngBytes(2, 2), "unsupported file extension",
       true},
      {"missing file", "gone.png", "", "", false},
  };
  for (const BadImageCase& c : cases) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? ", kept" : ", dropped"));
      TempDir dir;
      const std::string path = (dir / c.fileName).string();
      if (!c.bytes.empty()) docxtest::writeFile(path, c.bytes);
      const std::string cause =
          c.bytes.empty() ? "open " + path + ": no such file or directory" : c.errorTail;
      const std::string error =
          (c.atAdd ? "add picture " : "load image metadata ") + path + ": " + cause;

      OpenedDocument doc(DocxBuilder().body(paragraph(run("前[图:bad]后[图:good]"))));
      ASSERT_TRUE(doc.ok());
      LinkFiles images = pngFiles(dir, {"good"});
      images["bad"] = path;
      testing::internal::CaptureStderr();
      ASSERT_TRUE(doc.rewriteAll({keep, {}}, images, {}));
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(doc.notPlaced(), std::vector<std::string>{"bad (" + error + ")"});
      auto saved = doc.saveAndParse(dir / "out.docx");
      ASSERT_TRUE(saved);
      const Children expected =
          keep ? Children{"前", "[图:bad]", "后", kPicture} : Children{"前", "后", kPicture};
      EXPECT_EQ(describeChildren(paragraphs(*saved)[0]), expected);
    }
  }
}

TEST(ApplyReplacementsTest, EveryFailedInsertionIsReportedOnce) {
  TempDir dir;
  docxtest::writeFile(dir / "bad.gif", "GIF89a");
  const std::string path = (dir / "bad.gif").string();
  OpenedDocument doc(DocxBuilder().body(paragraph(run("[图:x][图:x]")) + paragraph(run("[图:x]"))));
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc.rewriteAll({}, {{"x", path}}, {}));
  const std::string line = "x (load image metadata " + path + ": gif: truncated screen descriptor)";
  EXPECT_EQ(doc.notPlaced(), (std::vector<std::string>{line, line, line}));
}

TEST(MakeTextChildTest, BuildsOneTextRunBeforeTheTemplate) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<w:p><w:r w:rsidR=\"1\" w:other=\"o\"><w:rPr><w:i/></w:rPr><w:t>old</w:t><w:tab/></w:r></w:p>"));
  const pugi::xml_node templateRun = doc.child("w:p").child("w:r");
  const pugi::xml_node made = makeTextChild(templateRun, "new");
  EXPECT_EQ(made.next_sibling(), templateRun);
  EXPECT_EQ(outerXml(made), "<w:r w:rsidR=\"1\"><w:rPr><w:i/></w:rPr><w:t>new</w:t></w:r>");
  // A copy: changing the template's properties later leaves the new run alone.
  templateRun.child("w:rPr").append_child("w:b");
  EXPECT_FALSE(made.child("w:rPr").child("w:b"));
}

}  // namespace
}  // namespace imgfill
