// Linked pictures: which forms the finder takes and leaves, and what
// embedding makes of each in the package (media part, relationships,
// content types, the markup that names them).
#include "placeholders/linked_pictures.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "placeholders/embed_linked.h"
#include "placeholders/filled_document.h"
#include "support/docx/fixture.h"
#include "support/docx/linked_pictures.h"

namespace imgfill {
namespace {

using docxtest::DocxBuilder;
using docxtest::kImageType;
using docxtest::paragraph;
using docxtest::run;
using docxtest::TempDir;
using placeholderstest::OpenedDocument;

using docxtest::kExternal;
using docxtest::kLinkedPictureRoot;
const std::string kFirst = "http://pictures.example.com/first.png";
const std::string kSecond = "http://pictures.example.com/second.png";

// An inline DrawingML picture of cx x cy EMU whose blip has `blipAttributes`.
std::string drawing(const std::string& blipAttributes, long cx = 914400, long cy = 457200) {
  const std::string extent = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
  return "<w:r><w:drawing><wp:inline><wp:extent " + extent +
         "/><wp:docPr id=\"7\" name=\"Linked\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"7\" "
         "name=\"Linked\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip " +
         blipAttributes + "/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:ext " + extent +
         "/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
         "</w:drawing></w:r>";
}

std::string vml(const std::string& imageDataAttributes) {
  return "<w:r><w:pict><v:shape id=\"s1\" style=\"width:90pt;height:45pt\"><v:imagedata " + imageDataAttributes +
         "/></v:shape></w:pict></w:r>";
}

std::string complexField(const std::string& instruction, const std::string& result, bool separate = true) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instruction +
         "</w:instrText></w:r>" + (separate ? "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" : "") + result +
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// rId11 and rId12 external (kFirst, kSecond), rId13 a stored picture;
// rId1 is the builder's styles part.
DocxBuilder documentWith(const std::string& body) {
  DocxBuilder builder;
  builder.rootAttributes(kLinkedPictureRoot)
      .relationship("rId11", kImageType, kFirst, kExternal)
      .relationship("rId12", kImageType, kSecond, kExternal)
      .relationship("rId13", kImageType, "media/stored.png")
      .part("word/media/stored.png", docxtest::pngBytes(30, 30, 0x00aa00))
      .defaultContentType("png", "image/png")
      .body(body);
  return builder;
}

const char* formName(LinkedForm form) {
  switch (form) {
    case LinkedForm::DrawingLink: return "drawing";
    case LinkedForm::VmlRelationship: return "vml";
    case LinkedForm::VmlAddress: return "address";
    case LinkedForm::IncludePicture: return "field";
  }
  return "?";
}

// "form link" for each picture found, and whether it stands in a field.
std::vector<std::string> found(const DocxBuilder& builder) {
  OpenedDocument opened(builder);
  if (!opened.ok()) return {"not opened"};
  Result<LinkedPictureScan> scan = findLinkedPictures(opened.document());
  if (!scan) return {"failed: " + scan.error().message()};
  std::vector<std::string> out;
  for (const LinkedPicture& picture : scan->pictures) {
    out.push_back(std::string(formName(picture.form)) + " " + picture.link +
                  (picture.instructions.empty() ? "" : " in field"));
  }
  return out;
}

TEST(LinkedPictures, TheFinderTakesEveryLinkedFormAndLeavesHeldPictures) {
  const std::string instruction = " INCLUDEPICTURE \"" + kSecond + "\" \\* MERGEFORMATINET \\d ";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"link only", paragraph(drawing("r:link=\"rId11\"")), {"drawing " + kFirst}},
      {"insert and link", paragraph(drawing("r:embed=\"rId13\" r:link=\"rId11\"")), {"drawing " + kFirst}},
      {"held", paragraph(drawing("r:embed=\"rId13\"")), {}},
      {"link to a part", paragraph(drawing("r:link=\"rId13\"")), {}},
      {"link to no relationship", paragraph(drawing("r:link=\"rId9\"")), {}},
      {"link under another prefix",
       paragraph(drawing("xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                         "rel:link=\"rId11\"")),
       {"drawing " + kFirst}},
      {"r bound to another namespace", paragraph(drawing("xmlns:r=\"urn:example:other\" r:link=\"rId11\"")), {}},
      {"vml external id", paragraph(vml("r:id=\"rId11\" o:title=\"\"")), {"vml " + kFirst}},
      {"vml held", paragraph(vml("r:id=\"rId13\" o:href=\"" + kSecond + "\"")), {}},
      {"vml held and linked", paragraph(vml("r:id=\"rId13\" r:href=\"rId12\"")), {"vml " + kSecond}},
      {"vml address only", paragraph(vml("o:href=\"" + kSecond + "\"")), {"address " + kSecond}},
      {"simple field without picture",
       paragraph("<w:fldSimple w:instr=\" INCLUDEPICTURE &quot;" + kSecond + "&quot; \\d \">" + run("x") +
                 "</w:fldSimple>"),
       {"field " + kSecond + " in field"}},
      {"simple field holding its picture",
       paragraph("<w:fldSimple w:instr=\" INCLUDEPICTURE &quot;" + kSecond + "&quot; \">" +
                 drawing("r:embed=\"rId13\"") + "</w:fldSimple>"),
       {}},
      {"complex field with a linked result", paragraph(complexField(instruction, drawing("r:link=\"rId12\""))),
       {"drawing " + kSecond + " in field"}},
      {"complex field with a held result", paragraph(complexField(instruction, drawing("r:embed=\"rId13\""))), {}},
      {"complex field never shown", paragraph(complexField(instruction, "", false)),
       {"field " + kSecond + " in field"}},
      {"complex field with a text result", paragraph(complexField(instruction, run("broken link"))),
       {"field " + kSecond + " in field"}},
      {"file name from a nested field",
       paragraph(complexField(" INCLUDEPICTURE \"" + complexField(" MERGEFIELD Photo ", run("x.png")) + "\" ", "")),
       {}},
      {"another field", paragraph(complexField(" HYPERLINK \"" + kSecond + "\" ", run("link"))), {}},
      {"field across paragraphs",
       paragraph("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>" + instruction +
                 "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>") +
           paragraph("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"),
       {}},
      {"in a text box and its fallback",
       paragraph("<w:r><mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                 "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><mc:Choice "
                 "Requires=\"wps\"><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
                 paragraph(drawing("r:link=\"rId11\"")) +
                 "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
                 "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" +
                 paragraph(vml("r:id=\"rId11\"")) +
                 "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>"),
       {"drawing " + kFirst, "vml " + kFirst}},
      {"the same link twice, in a table",
       "<w:tbl><w:tr><w:tc>" + paragraph(drawing("r:link=\"rId11\"") + vml("r:id=\"rId11\"")) + "</w:tc></w:tr></w:tbl>",
       {"drawing " + kFirst, "vml " + kFirst}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(documentWith(c.body)), c.expected);
  }
}

TEST(LinkedPictures, DistinctLinksInOrderAcrossTheBodyAndAHeader) {
  DocxBuilder builder = documentWith(paragraph(drawing("r:link=\"rId12\"")) + paragraph(drawing("r:link=\"rId11\"")) +
                                     paragraph(drawing("r:link=\"rId12\"")));
  const std::string headerLink = "https://logos.example.org/logo.png";
  builder.header("header1.xml", paragraph(drawing("r:link=\"rId1\"")))
      .part("word/_rels/header1.xml.rels",
            std::string(docxtest::kXmlDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" + kImageType + "\" Target=\"" + headerLink + "\" " + kExternal +
                "/></Relationships>");
  OpenedDocument opened(builder);
  ASSERT_TRUE(opened.ok());
  Result<LinkedPictureScan> scan = findLinkedPictures(opened.document());
  ASSERT_TRUE(scan) << scan.error().message();
  EXPECT_EQ(scan->urls, (std::vector<std::string>{kSecond, kFirst, headerLink}));
  EXPECT_EQ(scan->pictures.size(), 4u);
}

TEST(LinkedPictures, FootnotesAreSearchedWithTheirOwnRelationships) {
  DocxBuilder builder = documentWith(paragraph(run("body")));
  builder.relationship("rId20", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes",
                       "footnotes.xml")
      .part("word/footnotes.xml", std::string(docxtest::kXmlDeclaration) + "<w:footnotes " + kLinkedPictureRoot +
                                      "><w:footnote w:id=\"1\">" + paragraph(drawing("r:link=\"rId1\"")) +
                                      "</w:footnote></w:footnotes>")
      .part("word/_rels/footnotes.xml.rels",
            std::string(docxtest::kXmlDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" + kImageType + "\" Target=\"" + kSecond + "\" " + kExternal +
                "/></Relationships>");
  EXPECT_EQ(found(builder), (std::vector<std::string>{"drawing " + kSecond}));
}

TEST(LinkedPictures, IncludePictureTargets) {
  const std::pair<std::string, std::string> cases[] = {
      {" INCLUDEPICTURE \"http://a.example.com/x.png\" \\* MERGEFORMATINET \\d ", "http://a.example.com/x.png"},
      {"includepicture http://a.example.com/x.png", "http://a.example.com/x.png"},
      {"INCLUDEPICTURE \\d \\c PNG \"http://a.example.com/x y.png\"", "http://a.example.com/x y.png"},
      {"INCLUDEPICTURE  \"C:\\\\pictures\\\\a \\\"b\\\".png\"", "C:\\pictures\\a \"b\".png"},
      {"INCLUDEPICTURE\"http://a.example.com/x.png\"", "http://a.example.com/x.png"},
      {"INCLUDEPICTUREX \"http://a.example.com/x.png\"", ""},
      {" INCLUDE \"http://a.example.com/x.png\"", ""},
      {"INCLUDEPICTURE \\d", ""},
      {"", ""},
  };
  for (const auto& [instruction, target] : cases) {
    EXPECT_EQ(includePictureTarget(instruction), target) << instruction;
  }
}

TEST(LinkedPictures, OnlyWebAddressesMayBeFetched) {
  for (const char* allowed : {"http://a.example.com/x.png", "HTTPS://a.example.com/x.png", " http://a.example.com"}) {
    EXPECT_TRUE(checkLinkedAddress(allowed)) << allowed;
  }
  const std::string local = "local file not read: files are read only from the -pictures folder";
  const std::pair<const char*, std::string> refused[] = {
      {"file:///etc/passwd", local},
      {"FILE://localhost/etc/passwd", local},
      {"/etc/passwd", local},
      {"../pictures/a.png", local},
      {"a.png", local},
      {"C:\\pictures\\a.png", local},
      {"\\\\server\\share\\a.png", local},
      {"ftp://a.example.com/x.png", "link scheme \"ftp\" not fetched: only http and https links are"},
  };
  for (const auto& [link, reason] : refused) {
    const Status checked = checkLinkedAddress(link);
    ASSERT_FALSE(checked) << link;
    EXPECT_EQ(checked.error().message(), reason) << link;
  }
}

// Embedding, with the picture of kFirst and kSecond as files on disk.
class EmbedLinked : public ::testing::Test {
 protected:
  void SetUp() override {
    docxtest::writeFile(dir_ / "first.png", docxtest::pngBytes(40, 20, 0xcc3333));
    docxtest::writeFile(dir_ / "second.png", docxtest::pngBytes(96, 48, 0x3333cc));
    images_ = {{kFirst, (dir_ / "first.png").string()}, {kSecond, (dir_ / "second.png").string()}};
  }

  // Embeds into the document of `builder` and saves it as out.docx; the
  // number embedded.
  std::size_t embed(const DocxBuilder& builder, const placeholderstest::LinkFiles& images) {
    OpenedDocument opened(builder);
    if (!opened.ok()) return 0;
    RewriteOptions options;
    // The links as the run has them: those of the linked pictures, each its
    // own index.
    Result<LinkedPictureScan> scan = findLinkedPictures(opened.document());
    EXPECT_TRUE(scan) << scan.error().message();
    if (!scan) return 0;
    const LinkPictures pictures = placeholderstest::picturesFor(scan->urls, images);
    std::vector<std::size_t> linkOf(scan->urls.size());
    for (std::size_t i = 0; i < linkOf.size(); ++i) linkOf[i] = i;
    Result<std::size_t> embedded =
        embedLinkedPictures(opened.document(), options, scan->urls, pictures, linkOf, notPlaced_);
    EXPECT_TRUE(embedded) << embedded.error().message();
    EXPECT_TRUE(opened.saveAndParse(dir_ / "out.docx"));
    return embedded ? *embedded : 0;
  }
  std::size_t embed(const DocxBuilder& builder) { return embed(builder, images_); }

  std::string part(const std::string& name) { return docxtest::readEntry(dir_ / "out.docx", name); }
  std::unique_ptr<pugi::xml_document> parsed(const std::string& name) {
    return docxtest::parseEntry(dir_ / "out.docx", name);
  }

  // Id -> "Target" or "Target External" of the part's relationships.
  std::map<std::string, std::string> relationships(const std::string& relsPart) {
    std::map<std::string, std::string> out;
    auto xml = parsed(relsPart);
    for (pugi::xml_node r : xml->document_element().children("Relationship")) {
      out[r.attribute("Id").value()] =
          std::string(r.attribute("Target").value()) + (r.attribute("TargetMode") ? " External" : "");
    }
    return out;
  }

  TempDir dir_;
  placeholderstest::LinkFiles images_;
  std::vector<PictureNotPlaced> notPlaced_;
};

TEST_F(EmbedLinked, ALinkedBlipNamesANewMediaPartAndItsLinkGoes) {
  EXPECT_EQ(embed(documentWith(paragraph(drawing("r:link=\"rId11\"", 123456, 654321)))), 1u);
  auto document = parsed("word/document.xml");
  pugi::xml_node blip = document->select_node("//a:blip").node();
  EXPECT_STREQ(blip.attribute("r:embed").value(), "rId5");
  EXPECT_FALSE(blip.attribute("r:link"));
  // The size the document gave stays.
  EXPECT_STREQ(document->select_node("//wp:extent").node().attribute("cx").value(), "123456");
  EXPECT_STREQ(document->select_node("//wp:extent").node().attribute("cy").value(), "654321");
  // The document had one media part: the new one is the second.
  EXPECT_EQ(relationships("word/_rels/document.xml.rels"),
            (std::map<std::string, std::string>{{"rId1", "styles.xml"},
                                                {"rId12", kSecond + " External"},
                                                {"rId13", "media/stored.png"},
                                                {"rId5", "media/image2.png"}}));
  EXPECT_TRUE(part("word/media/image2.png") == docxtest::readFile(dir_ / "first.png"));
  EXPECT_NE(part("[Content_Types].xml").find("PartName=\"/word/media/image2.png\" ContentType=\"image/png\""),
            std::string::npos);
  EXPECT_TRUE(notPlaced_.empty());
}

TEST_F(EmbedLinked, PicturesOfOneLinkShareAMediaPartAndAStillNamedRelationshipStays) {
  // Two pictures of kFirst; a hyperlink names the same relationship, so it
  // must stay; kSecond has no picture and stays linked.
  EXPECT_EQ(embed(documentWith(paragraph(drawing("r:link=\"rId11\"") + vml("r:id=\"rId11\"") +
                                         "<w:hyperlink r:id=\"rId11\">" + run("source") + "</w:hyperlink>" +
                                         drawing("r:link=\"rId12\""))),
                  {{kFirst, images_.at(kFirst)}}),
            2u);
  auto document = parsed("word/document.xml");
  EXPECT_STREQ(document->select_node("//a:blip[1]").node().attribute("r:embed").value(), "rId5");
  EXPECT_STREQ(document->select_node("//v:imagedata").node().attribute("r:id").value(), "rId5");
  EXPECT_STREQ(document->select_nodes("//a:blip")[1].node().attribute("r:link").value(), "rId12");
  EXPECT_EQ(relationships("word/_rels/document.xml.rels"),
            (std::map<std::string, std::string>{{"rId1", "styles.xml"},
                                                {"rId11", kFirst + " External"},
                                                {"rId12", kSecond + " External"},
                                                {"rId13", "media/stored.png"},
                                                {"rId5", "media/image2.png"}}));
  EXPECT_FALSE(docxtest::hasEntry(dir_ / "out.docx", "word/media/image3.png"));
}

TEST_F(EmbedLinked, InsertAndLinkReplacesTheStoredCopyAndVmlFormsNameTheNewPart) {
  EXPECT_EQ(embed(documentWith(paragraph(drawing("r:embed=\"rId13\" r:link=\"rId11\"")) +
                               paragraph(vml("r:id=\"rId13\" r:href=\"rId12\" o:title=\"\"")) +
                               paragraph(vml("o:href=\"" + kFirst + "\"")))),
            3u);
  auto document = parsed("word/document.xml");
  pugi::xml_node blip = document->select_node("//a:blip").node();
  EXPECT_STREQ(blip.attribute("r:embed").value(), "rId5");
  EXPECT_FALSE(blip.attribute("r:link"));
  pugi::xpath_node_set data = document->select_nodes("//v:imagedata");
  ASSERT_EQ(data.size(), 2u);
  EXPECT_STREQ(data[0].node().attribute("r:id").value(), "rId6");
  EXPECT_FALSE(data[0].node().attribute("r:href"));
  EXPECT_STREQ(data[1].node().attribute("r:id").value(), "rId5");
  EXPECT_EQ(data[1].node().attribute("o:href").value(), kFirst);
  // Nothing names the stored copy nor the external links any more.
  EXPECT_EQ(relationships("word/_rels/document.xml.rels"),
            (std::map<std::string, std::string>{
                {"rId1", "styles.xml"}, {"rId5", "media/image2.png"}, {"rId6", "media/image3.png"}}));
  EXPECT_TRUE(part("word/media/image3.png") == docxtest::readFile(dir_ / "second.png"));
}

TEST_F(EmbedLinked, FieldsGetTheirPictureAsResultAndLoseTheirStoreSwitch) {
  const std::string instruction = " INCLUDEPICTURE \"" + kSecond + "\" \\* MERGEFORMATINET \\d ";
  EXPECT_EQ(embed(documentWith(
                paragraph(complexField(instruction, run("old result"))) +
                paragraph(complexField(instruction, "", false)) +
                paragraph(complexField(" INCLUDEPICTURE \"" + kFirst + "\" \\d", drawing("r:link=\"rId11\""))) +
                paragraph("<w:fldSimple w:instr=\" INCLUDEPICTURE &quot;" + kSecond + "&quot; \\d \">" +
                          run("x") + "</w:fldSimple>"))),
            4u);
  auto document = parsed("word/document.xml");
  pugi::xml_node body = document->document_element().child("w:body");
  // Each paragraph at a glance: the field's runs, the picture as result.
  const auto glance = [](pugi::xml_node parent) {
    std::string joined;
    for (const std::string& child : placeholderstest::describeChildren(parent)) joined += child + "|";
    return joined;
  };
  std::vector<std::string> shapes;
  for (pugi::xml_node p : body.children("w:p")) shapes.push_back(glance(p));
  EXPECT_EQ(shapes, (std::vector<std::string>{"|||<picture>||", "|||<picture>||", "|||<picture>||",
                                              "<w:fldSimple>|"}));
  EXPECT_EQ(glance(document->select_node("//w:fldSimple").node()), "<picture>|");
  // The new pictures are sized as placeholders' pictures: 96 x 48 px is
  // 1 x 0.5 inch; the linked one keeps its own.
  pugi::xpath_node_set extents = document->select_nodes("//wp:extent");
  ASSERT_EQ(extents.size(), 4u);
  for (std::size_t i : {0u, 1u, 3u}) {
    EXPECT_STREQ(extents[i].node().attribute("cx").value(), "914400") << i;
    EXPECT_STREQ(extents[i].node().attribute("cy").value(), "457200") << i;
  }
  for (pugi::xpath_node text : document->select_nodes("//w:instrText")) {
    EXPECT_EQ(std::string(text.node().text().get()).find("\\d"), std::string::npos) << text.node().text().get();
  }
  EXPECT_EQ(std::string(document->select_node("//w:fldSimple").node().attribute("w:instr").value()),
            " INCLUDEPICTURE \"" + kSecond + "\" ");
  EXPECT_EQ(document->select_nodes("//w:t").size(), 0u);
}

TEST_F(EmbedLinked, APictureThatCannotBeStoredIsReportedOnceAndLeftLinked) {
  docxtest::writeFile(dir_ / "page.png", "<html>not a picture</html>");
  EXPECT_EQ(embed(documentWith(paragraph(drawing("r:link=\"rId11\"") + drawing("r:link=\"rId11\""))),
                  {{kFirst, (dir_ / "page.png").string()}}),
            0u);
  ASSERT_EQ(notPlaced_.size(), 1u);
  EXPECT_EQ(notPlaced_[0].link, kFirst);
  EXPECT_NE(notPlaced_[0].error.message().find("image: unknown format"), std::string::npos)
      << notPlaced_[0].error.message();
  auto document = parsed("word/document.xml");
  for (pugi::xpath_node blip : document->select_nodes("//a:blip")) {
    EXPECT_STREQ(blip.node().attribute("r:link").value(), "rId11");
    EXPECT_FALSE(blip.node().attribute("r:embed"));
  }
  EXPECT_EQ(relationships("word/_rels/document.xml.rels").at("rId11"), kFirst + " External");
  EXPECT_FALSE(docxtest::hasEntry(dir_ / "out.docx", "word/media/image2.png"));
}

TEST_F(EmbedLinked, AHeadersPictureIsStoredWithTheHeadersOwnRelationships) {
  DocxBuilder builder = documentWith(paragraph(run("body")));
  builder.header("header1.xml", paragraph(drawing("r:link=\"rId1\"")))
      .part("word/_rels/header1.xml.rels",
            std::string(docxtest::kXmlDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"" + kImageType + "\" Target=\"" + kFirst + "\" " + kExternal +
                "/></Relationships>");
  EXPECT_EQ(embed(builder), 1u);
  EXPECT_STREQ(parsed("word/header1.xml")->select_node("//a:blip").node().attribute("r:embed").value(), "rId2");
  EXPECT_EQ(relationships("word/_rels/header1.xml.rels"),
            (std::map<std::string, std::string>{{"rId2", "media/image2.png"}}));
  EXPECT_EQ(relationships("word/_rels/document.xml.rels").size(), 5u);  // styles, three pictures, the header
}

}  // namespace
}  // namespace imgfill
