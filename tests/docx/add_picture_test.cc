// The add-picture operation: the run's markup, the package additions, and
// numbers that never collide with what the package holds.
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>

#include "package/document.h"
#include "support/docx/fixture.h"
#include "support/docx/picture_bytes.h"

namespace imgfill::docx {
namespace {

using docxtest::DocxBuilder;
using docxtest::TempDir;

constexpr const char* kPng = "image/png";

// Saves `document` and returns the saved main part's text.
std::string saveAndRead(Document& document, const std::filesystem::path& path) {
  // EXPECT is used because ASSERT needs a function that returns void. A failed save is therefore
  // recorded and the function goes on to read the path. The conditional asks for the error only
  // when there is one.
  auto saved = document.save(path);
  EXPECT_TRUE(saved) << (saved ? "" : saved.error().message());
  EXPECT_TRUE(verifyDocument(path));
  return docxtest::readEntry(path, "word/document.xml");
}

// Opens the package straight from memory. A failure is recorded here and comes back as null, so
// each caller must assert the pointer before using it.
std::unique_ptr<Document> openBuilt(const DocxBuilder& builder) {
  auto opened = Document::openBytes(builder.bytes());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
  return opened ? std::move(*opened) : nullptr;
}

// Looks the paragraph up anew at each call, which gives a null node when the body has no
// paragraph.
pugi::xml_node firstParagraph(Document& document) { return document.body().child("w:p"); }

// The values are kept as the text of the attributes. A missing attribute or element gives an empty
// string, so a comparison with an expected id fails instead of crashing.
struct PictureIds {
  std::string docPrId, docPrName, embed;
};

// The drawing ids and relationship ids of the pictures of a saved main part,
// in document order.
std::vector<PictureIds> picturesOf(const std::filesystem::path& path) {
  std::vector<PictureIds> out;
  auto doc = docxtest::parseEntry(path, "word/document.xml");
  // Only inline drawings of the main part are listed: anchored ones and those in headers do not
  // appear, which matters for the counts and indexes the tests use.
  for (auto x : doc->select_nodes("//wp:inline")) {
    pugi::xml_node inl = x.node();
    out.push_back({inl.child("wp:docPr").attribute("id").value(), inl.child("wp:docPr").attribute("name").value(),
                   inl.select_node(".//a:blip").node().attribute("r:embed").value()});
  }
  return out;
}

// Maps each relationship id to its target. `part` is the .rels entry itself, not the part it
// belongs to.
std::map<std::string, std::string> relationshipTargets(const std::filesystem::path& path, const std::string& part) {
  std::map<std::string, std::string> out;
  auto rels = docxtest::parseEntry(path, part);
  for (auto r : rels->document_element().children("Relationship")) {
    // The check must precede the assignment, because the map would silently replace the first
    // target of a repeated id. Some callers use the function for this check alone.
    EXPECT_EQ(out.count(r.attribute("Id").value()), 0u) << "duplicate id " << r.attribute("Id").value();
    out[r.attribute("Id").value()] = r.attribute("Target").value();
  }
  return out;
}

TEST(AddPicture, RunMarkupIsExact) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(2, 1));
  auto document = openBuilt(DocxBuilder().body(docxtest::textParagraph("before")));
  ASSERT_TRUE(document);
  ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.png", 1.0, 0.5));
  std::string saved = saveAndRead(*document, dir / "out.docx");

  const std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string pic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
  // The text starts with the old run and ends with the paragraph's closing tag, so it also fixes
  // the position: the picture comes directly after the existing run and is the last child. 1.0 by
  // 0.5 inches gives 914400 by 457200 EMU. The id is rId2 because the styles relationship already
  // holds rId1.
  const std::string expected =
      "<w:r><w:t>before</w:t></w:r><w:r><w:drawing><wp:inline xmlns:a=\"" + a + "\" xmlns:pic=\"" + pic +
      "\" distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"914400\" cy=\"457200\"/>"
      "<wp:docPr id=\"1\" name=\"Image1\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks xmlns:a=\"" + a +
      "\" noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic xmlns:a=\"" + a +
      "\"><a:graphicData uri=\"" + pic + "\"><pic:pic xmlns:pic=\"" + pic +
      "\"><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"Image1\" descr=\"\"/><pic:cNvPicPr><a:picLocks "
      "noChangeAspect=\"1\" noChangeArrowheads=\"1\"/></pic:cNvPicPr></pic:nvPicPr><pic:blipFill>"
      "<a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
      "<a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic>"
      "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  EXPECT_NE(saved.find(expected), std::string::npos) << saved;

  // The media part: the file's bytes, a Deflate entry.
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image1.png"), docxtest::pngBytes(2, 1));
  EXPECT_EQ(docxtest::compressionMethod(dir / "out.docx", "word/media/image1.png"), 8);

  // The relationship after the existing one, attributes in order.
  std::string rels = docxtest::readEntry(dir / "out.docx", "word/_rels/document.xml.rels");
  // The match includes the neighbour before and the closing tag after, so a relationship put
  // anywhere but at the end fails.
  EXPECT_NE(rels.find("Target=\"styles.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
                      "officeDocument/2006/relationships/image\" Target=\"media/image1.png\"/></Relationships>"),
            std::string::npos)
      << rels;

  // Content types: the new Default after the existing Defaults, the new
  // Override after the existing Overrides.
  std::string types = docxtest::readEntry(dir / "out.docx", "[Content_Types].xml");
  EXPECT_NE(types.find("ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
                       "<Override PartName=\"/word/document.xml\""),
            std::string::npos)
      << types;
  EXPECT_NE(types.find("<Override PartName=\"/word/media/image1.png\" ContentType=\"image/png\"/></Types>"),
            std::string::npos)
      << types;
}

TEST(AddPicture, ExtentsAreInchesTimesEmuTruncated) {
  struct Case {
    double widthInches, heightInches;
    const char* cx;
    const char* cy;
  };
  // Widths as the sizing computes them: pixels / 96 * 25.4 mm, / 25.4.
  auto viaMillimetres = [](double px) { return (px / 96 * 25.4) / 25.4; };
  // An inch is 914400 EMU, so a millimetre is 36000: 157.5 mm gives 5670000 and 118.125 mm gives
  // 4252500. One pixel would be exactly 9525, but the detour through millimetres leaves a value
  // just below it, and truncation then gives 9524. Zero is a valid size.
  const Case cases[] = {
      {viaMillimetres(96), viaMillimetres(96), "914400", "914400"},
      {viaMillimetres(1), viaMillimetres(1), "9524", "9524"},  // 9524.999.. truncated
      {viaMillimetres(100), viaMillimetres(50), "952500", "476250"},
      {101.6 / 25.4, 76.2 / 25.4, "3657600", "2743200"},
      {157.5 / 25.4, 118.125 / 25.4, "5670000", "4252500"},
      {0, 0, "0", "0"},
  };
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(1, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cx);
    auto document = openBuilt(DocxBuilder().body(docxtest::paragraph("")));
    ASSERT_TRUE(document);
    ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.png", c.widthInches, c.heightInches));
    // The paragraph starts empty, so its last child is the run just added. The tree is read in
    // memory, with no save needed.
    pugi::xml_node inl = firstParagraph(*document).last_child().child("w:drawing").child("wp:inline");
    EXPECT_STREQ(inl.child("wp:extent").attribute("cx").value(), c.cx);
    EXPECT_STREQ(inl.child("wp:extent").attribute("cy").value(), c.cy);
    // The size is written twice, once for the inline box and once for the picture's shape, and
    // both must agree.
    pugi::xml_node ext = inl.select_node(".//a:xfrm/a:ext").node();
    EXPECT_STREQ(ext.attribute("cx").value(), c.cx);
    EXPECT_STREQ(ext.attribute("cy").value(), c.cy);
  }
}

TEST(AddPicture, SizesThatCannotBeWrittenFailWithoutChange) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(1, 1));
  auto document = openBuilt(DocxBuilder().body(docxtest::paragraph("")));
  ASSERT_TRUE(document);
  // Not a number, negative, too large for an integer, and infinite. Each is tried as the width and
  // as the height beside a valid value, so a check of only one side would be noticed.
  for (double bad : {std::nan(""), -1.0, 1e300, static_cast<double>(INFINITY)}) {
    EXPECT_FALSE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.png", bad, 1));
    EXPECT_FALSE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.png", 1, bad));
  }
  EXPECT_FALSE(firstParagraph(*document).first_child());
  // After eight refused attempts the first valid picture still becomes image1: a bad size uses up
  // no media number, unlike a refused extension.
  ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.png", 1, 1));
  saveAndRead(*document, dir / "out.docx");
  EXPECT_TRUE(docxtest::hasEntry(dir / "out.docx", "word/media/image1.png"));
}

// The builder numbers media, headers and footers in the order of the calls, after rId1 for the
// styles and the explicit rId2. Reordering the lines changes the ids the test expects. The result
// has three media files and seven relationships, with no drawing in any part.
DocxBuilder threeMediaSevenRelationships() {
  DocxBuilder b;
  b.body(docxtest::textParagraph("one") + docxtest::textParagraph("two"));
  b.relationship("rId2", docxtest::kSettingsType, "settings.xml");
  b.part("word/settings.xml", "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
  b.media("image1.png", docxtest::pngBytes(1, 1));  // rId3
  b.media("image2.jpeg", "jpeg bytes");              // rId4
  b.media("image3.gif", "gif bytes");                // rId5
  b.header("header1.xml", docxtest::textParagraph("h"));  // rId6
  b.footer("footer1.xml", docxtest::textParagraph("f"));  // rId7
  return b;
}

TEST(AddPicture, NumbersFollowTheExistingMediaAndRelationships) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(3, 3));
  auto document = openBuilt(threeMediaSevenRelationships());
  ASSERT_TRUE(document);
  ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.png", 1, 1));
  ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document).next_sibling("w:p"), dir / "a.png", 1, 1));
  saveAndRead(*document, dir / "out.docx");

  auto pictures = picturesOf(dir / "out.docx");
  ASSERT_EQ(pictures.size(), 2u);
  // No drawing exists yet, but the id is 4 rather than 1: it follows the media number, as three
  // media files are present. The relationship id is counted separately, from seven existing ones
  // to rId8.
  EXPECT_EQ(pictures[0].docPrId, "4");
  EXPECT_EQ(pictures[0].docPrName, "Image4");
  EXPECT_EQ(pictures[0].embed, "rId8");
  EXPECT_EQ(pictures[1].docPrId, "5");
  EXPECT_EQ(pictures[1].docPrName, "Image5");
  EXPECT_EQ(pictures[1].embed, "rId9");
  auto targets = relationshipTargets(dir / "out.docx", "word/_rels/document.xml.rels");
  EXPECT_EQ(targets["rId8"], "media/image4.png");
  EXPECT_EQ(targets["rId9"], "media/image5.png");
  // The same file twice: two media parts with equal bytes.
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image4.png"), docxtest::pngBytes(3, 3));
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image5.png"), docxtest::pngBytes(3, 3));
}

// Pictures made of one value share its bytes: each is a media part of its
// own holding exactly those bytes, whatever became of the file they came
// from.
TEST(AddPicture, SharedBytesAreStoredForEachPicture) {
  TempDir dir;
  auto document = openBuilt(DocxBuilder().body(docxtest::paragraph("")));
  ASSERT_TRUE(document);
  // The same value is used for the first and third picture with a different one in between, so
  // bytes taken from the wrong picture would show in the comparison.
  const auto shared = docxtest::mediaOf(docxtest::pngBytes(3, 3));
  ASSERT_TRUE(document->addPicture(firstParagraph(*document), shared, ".png", 1, 1));
  const auto other = docxtest::mediaOf(docxtest::pngBytes(5, 5));
  ASSERT_TRUE(document->addPicture(firstParagraph(*document), other, ".png", 1, 1));
  ASSERT_TRUE(document->addPicture(firstParagraph(*document), shared, ".png", 1, 1));
  saveAndRead(*document, dir / "out.docx");
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image1.png"), docxtest::pngBytes(3, 3));
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image2.png"), docxtest::pngBytes(5, 5));
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image3.png"), docxtest::pngBytes(3, 3));
}

// Pictures and copied entries of several megabytes: larger than what the
// writer buffers and than what the check reads at once.
TEST(AddPicture, PicturesOfSeveralMegabytesSurviveSaveAndCheck) {
  // A fixed seed makes the same 3158073 bytes at each run. They come from the high byte of the
  // generator's state and hardly compress, so the entries stay large in the archive as well. The
  // odd 12345 bytes keep the length from being a multiple of a common buffer size.
  std::string big;
  std::uint32_t state = 7;
  for (int i = 0; i < 3 * 1024 * 1024 + 12345; ++i) {
    state = state * 1103515245u + 12345u;
    big += static_cast<char>(state >> 24);
  }
  TempDir dir;
  docxtest::writeFile(dir / "big.png", big);
  // The existing entry is the same data shifted by 1000 bytes, so it differs from the new pictures
  // in length and content, and a mix-up between copied and added entries cannot go unnoticed.
  auto document = openBuilt(DocxBuilder().body(docxtest::paragraph("")).media("image1.png", big.substr(1000)));
  ASSERT_TRUE(document);
  ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "big.png", 1, 1));
  ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "big.png", 1, 1));
  saveAndRead(*document, dir / "out.docx");
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
  EXPECT_TRUE(docxtest::readEntry(dir / "out.docx", "word/media/image1.png") == big.substr(1000));
  EXPECT_TRUE(docxtest::readEntry(dir / "out.docx", "word/media/image2.png") == big);
  EXPECT_TRUE(docxtest::readEntry(dir / "out.docx", "word/media/image3.png") == big);
}

TEST(AddPicture, ThreePngsGiveOneDefaultAndThreeOverrides) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(1, 1));
  auto document = openBuilt(DocxBuilder().body(docxtest::paragraph("")));
  ASSERT_TRUE(document);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.png", 1, 1));
  saveAndRead(*document, dir / "out.docx");

  auto types = docxtest::parseEntry(dir / "out.docx", "[Content_Types].xml");
  int pngDefaults = 0;
  std::vector<std::string> mediaOverrides;
  // Set at the first Override, so a Default found later in the list fails the check below.
  bool overrideSeen = false;
  for (pugi::xml_node n : types->document_element().children()) {
    std::string name = n.name();
    if (name == "Override") overrideSeen = true;
    if (name == "Default") {
      EXPECT_FALSE(overrideSeen) << "Defaults come first";
    }
    if (name == "Default" && std::string(n.attribute("Extension").value()) == "png") ++pngDefaults;
    if (name == "Override" && std::string(n.attribute("PartName").value()).starts_with("/word/media/")) {
      EXPECT_STREQ(n.attribute("ContentType").value(), kPng);
      mediaOverrides.push_back(n.attribute("PartName").value());
    }
  }
  // The Default belongs to the extension and is needed once, while each media part gets an
  // Override of its own, listed in the order the pictures were added.
  EXPECT_EQ(pngDefaults, 1);
  EXPECT_EQ(mediaOverrides,
            (std::vector<std::string>{"/word/media/image1.png", "/word/media/image2.png", "/word/media/image3.png"}));
}

TEST(AddPicture, ExtensionDecidesTheContentType) {
  struct Case {
    const char* file;
    const char* contentType;  // null: refused
  };
  // The match is exact and case-sensitive, so "a.PNG" is refused although "a.png" is accepted. A
  // lone dot is not an extension, and the dot in "x.d/file" belongs to the directory.
  const Case cases[] = {
      {"a.jpg", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.png", "image/png"},   {"a.gif", "image/gif"},
      {"a.bmp", "image/bmp"},  {"a.tif", "image/tiff"},  {"a.tiff", "image/tiff"}, {"a.webp", nullptr},
      {"a.PNG", nullptr},      {"noextension", nullptr}, {"a.", nullptr},         {"x.d/file", nullptr},
  };
  TempDir dir;
  std::filesystem::create_directory(dir / "x.d");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    docxtest::writeFile(dir / c.file, docxtest::pngBytes(1, 1));  // content never matters
    auto document = openBuilt(DocxBuilder().body(docxtest::paragraph("")));
    ASSERT_TRUE(document);
    auto added = docxtest::addPictureFile(*document, firstParagraph(*document), dir / c.file, 1, 1);
    if (c.contentType == nullptr) {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error().message(), "unsupported file extension");
      // A refusal must leave the paragraph as it was, without a half-built run.
      EXPECT_FALSE(firstParagraph(*document).first_child()) << "nothing appended";
      continue;
    }
    ASSERT_TRUE(added) << added.error().message();
    saveAndRead(*document, dir / "out.docx");
    // The extension includes its dot and is kept as given: "a.jpeg" becomes image1.jpeg, not
    // image1.jpg, although both have the type image/jpeg.
    std::string extension = std::filesystem::path(c.file).extension().string();
    std::string part = "word/media/image1" + extension;
    EXPECT_TRUE(docxtest::hasEntry(dir / "out.docx", part));
    auto types = docxtest::parseEntry(dir / "out.docx", "[Content_Types].xml");
    // Part names in the content types start with a slash, while the entries of the archive do not.
    pugi::xml_node over = types->document_element().find_child_by_attribute("Override", "PartName", ("/" + part).c_str());
    EXPECT_STREQ(over.attribute("ContentType").value(), c.contentType);
  }
}

TEST(AddPicture, RefusedExtensionUsesUpANumberAndMissingBytesDoNot) {
  TempDir dir;
  docxtest::writeFile(dir / "a.webp", docxtest::pngBytes(1, 1));
  docxtest::writeFile(dir / "b.png", docxtest::pngBytes(1, 1));
  auto document = openBuilt(DocxBuilder().body(docxtest::paragraph("")));
  ASSERT_TRUE(document);
  // Absent bytes are refused before a media number is taken. The .webp file then uses up number 1
  // without leaving an entry, so b.png becomes image2.
  auto missing = document->addPicture(firstParagraph(*document), nullptr, ".png", 1, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no picture bytes");
  EXPECT_FALSE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.webp", 1, 1));
  ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "b.png", 1, 1));
  saveAndRead(*document, dir / "out.docx");
  EXPECT_TRUE(docxtest::hasEntry(dir / "out.docx", "word/media/image2.png"));
  EXPECT_FALSE(docxtest::hasEntry(dir / "out.docx", "word/media/image1.png"));
  EXPECT_FALSE(docxtest::hasEntry(dir / "out.docx", "word/media/image1.webp"));
  auto pictures = picturesOf(dir / "out.docx");
  ASSERT_EQ(pictures.size(), 1u);
  // The drawing id follows the media number, 2. The relationship id is rId2 only because rId1
  // belongs to the styles: the refused picture took none.
  EXPECT_EQ(pictures[0].docPrId, "2");
  EXPECT_EQ(pictures[0].embed, "rId2") << "no relationship was used up";
}

// Media numbered with gaps (and in another case), relationship ids out of
// order, and drawings in the body and a header: every new name and id must
// be one the package does not hold yet.
TEST(AddPicture, GapsAndExistingDrawingsNeverCollide) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(1, 1));
  const std::string drawing4 =
      "<w:r><w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"1\"/><wp:docPr id=\"5\" name=\"Old\"/>"
      "</wp:inline></w:drawing></w:r>";
  DocxBuilder b;
  b.body(docxtest::paragraph(drawing4) + docxtest::paragraph(""));
  b.header("header1.xml", "<w:p><w:r><w:drawing><wp:anchor><wp:docPr name=\"Logo\" id=\"4\" descr=\"x\"/>"
                          "</wp:anchor></w:drawing></w:r></w:p>");  // rId2
  // These relationships and parts are added separately rather than through media(), which lets the
  // test choose the ids and their order. With the styles and the header there are four, so the
  // next id by count would be rId5, which is taken.
  b.relationship("rId5", docxtest::kImageType, "media/image2.png");
  b.relationship("rId4", docxtest::kImageType, "media/Image3.JPEG");
  b.part("word/media/image2.png", "png");
  b.part("word/media/Image3.JPEG", "jpeg");
  b.defaultContentType("png", kPng);
  b.defaultContentType("JPEG", "image/jpeg");
  auto document = openBuilt(b);
  ASSERT_TRUE(document);
  // The second paragraph is used so that the existing drawing stays first in document order.
  pugi::xml_node empty = firstParagraph(*document).next_sibling("w:p");
  ASSERT_TRUE(docxtest::addPictureFile(*document, empty, dir / "a.png", 1, 1));
  ASSERT_TRUE(docxtest::addPictureFile(*document, empty, dir / "a.png", 1, 1));
  saveAndRead(*document, dir / "out.docx");

  auto pictures = picturesOf(dir / "out.docx");
  // Index 0 is the old drawing, followed by the two new ones. The header's drawing is not in this
  // list, though its id 4 still has to be avoided.
  ASSERT_EQ(pictures.size(), 3u);
  // Media counted 2: image3 is taken (whatever its case and extension).
  auto targets = relationshipTargets(dir / "out.docx", "word/_rels/document.xml.rels");
  EXPECT_EQ(pictures[1].embed, "rId6");  // 4 relationships; rId5 taken
  // Two media files suggest number 3, but Image3.JPEG holds it, so the first new file is
  // image4.png and the second image5.png.
  EXPECT_EQ(targets["rId6"], "media/image4.png");
  EXPECT_EQ(pictures[1].docPrId, "6");  // 4 (header) and 5 (body) taken
  EXPECT_EQ(pictures[1].docPrName, "Image6");
  EXPECT_EQ(pictures[2].embed, "rId7");
  EXPECT_EQ(targets["rId7"], "media/image5.png");
  EXPECT_EQ(pictures[2].docPrId, "7");
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image2.png"), "png");
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/Image3.JPEG"), "jpeg");

  // Opened again, the saved document keeps avoiding its own pictures.
  auto again = Document::open(dir / "out.docx");
  ASSERT_TRUE(again);
  ASSERT_TRUE(docxtest::addPictureFile(**again, (*again)->body().child("w:p"), dir / "a.png", 1, 1));
  saveAndRead(**again, dir / "again.docx");
  std::set<std::string> ids;
  // insert reports false for a value already present, so a repeated drawing id fails at once.
  for (const auto& p : picturesOf(dir / "again.docx")) EXPECT_TRUE(ids.insert(p.docPrId).second) << p.docPrId;
  // Id 4 belongs to the header's drawing, which picturesOf does not list, so finding it here would
  // mean that a body picture had taken it.
  EXPECT_EQ(ids.count("4"), 0u);
  relationshipTargets(dir / "again.docx", "word/_rels/document.xml.rels");  // checks ids are unique
}

TEST(AddPicture, ExistingDefaultInAnotherCaseIsReused) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(1, 1));
  auto document = openBuilt(DocxBuilder().defaultContentType("PNG", kPng).body(docxtest::paragraph("")));
  ASSERT_TRUE(document);
  ASSERT_TRUE(docxtest::addPictureFile(*document, firstParagraph(*document), dir / "a.png", 1, 1));
  saveAndRead(*document, dir / "out.docx");
  std::string types = docxtest::readEntry(dir / "out.docx", "[Content_Types].xml");
  // Extensions in the content types are compared without regard to case, so the existing "PNG"
  // entry already covers image1.png. A lower-case entry beside it would be a duplicate.
  EXPECT_EQ(types.find("Extension=\"png\""), std::string::npos) << types;
}

TEST(AddPicture, MainPartOutsideWordGetsATargetThatLeadsToTheMedia) {
  TempDir dir;
  docxtest::writeFile(dir / "a.gif", "GIF89a");
  DocxBuilder b;
  // The default document's text is taken before its part is removed, then stored again under
  // doc/main.xml. The package relationships must be replaced too, since they lead to the main
  // part.
  std::string doc = b.body(docxtest::paragraph("")).documentXml();
  b.without("word/document.xml")
      .without("word/_rels/document.xml.rels")
      .part("doc/main.xml", doc)
      .part("doc/_rels/main.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>")
      .part("_rels/.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" + std::string(docxtest::kOfficeDocumentType) +
                "\" Target=\"doc/main.xml\"/></Relationships>");
  auto document = openBuilt(b);
  ASSERT_TRUE(document);
  ASSERT_TRUE(docxtest::addPictureFile(*document, document->body().child("w:p"), dir / "a.gif", 1, 1));
  // saveAndRead cannot be used here because it reads word/document.xml, which this package does
  // not have.
  ASSERT_TRUE(document->save(dir / "out.docx"));
  ASSERT_TRUE(verifyDocument(dir / "out.docx"));
  auto targets = relationshipTargets(dir / "out.docx", "doc/_rels/main.xml.rels");
  // Media go to word/media wherever the main part is, and a target is relative to the folder of
  // the part that refers to it: from doc/ that means one level up first. The empty relationship
  // list makes rId1 the first free id.
  EXPECT_EQ(targets["rId1"], "../word/media/image1.gif");
  EXPECT_EQ(docxtest::readEntry(dir / "out.docx", "word/media/image1.gif"), "GIF89a");
}

}  // namespace
}  // namespace imgfill::docx

namespace imgfill::docx {
namespace {

TEST(AddPicturePlace, TheRunGoesWhereItIsAskedAndIsReturned) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(2, 1));
  auto document = openBuilt(DocxBuilder().body(docxtest::paragraph(docxtest::run("one") + docxtest::run("two"))));
  ASSERT_TRUE(document);
  pugi::xml_node paragraph = firstParagraph(*document);
  pugi::xml_node second = paragraph.child("w:r").next_sibling("w:r");
  auto placed = docxtest::addPictureFile(*document, PicturePlace(paragraph, second), dir / "a.png", 1, 1);
  ASSERT_TRUE(placed) << placed.error().message();
  // The returned node is the new run itself, and it must stand directly before the node named in
  // the place.
  EXPECT_EQ(placed->next_sibling(), second);
  EXPECT_TRUE(placed->child("w:drawing"));
  // A place whose `before` is not a child of its parent is refused, and
  // nothing is put in.
  auto refused = docxtest::addPictureFile(*document, PicturePlace(paragraph, document->body()), dir / "a.png", 1, 1);
  EXPECT_FALSE(refused);
  std::size_t runs = 0;
  for (pugi::xml_node r : paragraph.children("w:r")) runs += r ? 1 : 0;
  // Two original runs plus the one placed: a fourth would mean that the refused call had changed
  // the paragraph.
  EXPECT_EQ(runs, 3u);
}

TEST(AddPicturePlace, AHeaderPictureIsRelatedFromTheHeader) {
  TempDir dir;
  docxtest::writeFile(dir / "a.png", docxtest::pngBytes(2, 1));
  DocxBuilder builder;
  builder.body(docxtest::textParagraph("body")).header("header1.xml", docxtest::textParagraph("head"));
  auto document = openBuilt(builder);
  ASSERT_TRUE(document);
  auto stories = document->stories();
  ASSERT_TRUE(stories) << stories.error().message();
  ASSERT_EQ(stories->size(), 2u);
  // The main part comes first and the header after it, so the indexes below depend on this order.
  EXPECT_EQ((*stories)[0].partName, "word/document.xml");
  EXPECT_EQ((*stories)[1].partName, "word/header1.xml");
  pugi::xml_node headerParagraph = (*stories)[1].root.child("w:p");
  // The header has no relationships of its own yet, so the picture gets rId1 there, although the
  // main part uses the same id for something else: ids need to be unique only within one part.
  ASSERT_TRUE(docxtest::addPictureFile(*document, headerParagraph, dir / "a.png", 1, 1));
  const auto out = dir / "out.docx";
  const std::string body = saveAndRead(*document, out);
  // The picture must appear in the header alone. The relationship file, the media entry and the
  // embed id are then checked together, because the picture shows only if all three agree.
  EXPECT_EQ(body.find("<w:drawing"), std::string::npos);
  const auto targets = relationshipTargets(out, "word/_rels/header1.xml.rels");
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets.begin()->first, "rId1");
  EXPECT_EQ(targets.begin()->second, "media/image1.png");
  EXPECT_TRUE(docxtest::hasEntry(out, "word/media/image1.png"));
  EXPECT_NE(docxtest::readEntry(out, "word/header1.xml").find("r:embed=\"rId1\""), std::string::npos);
}

}  // namespace
}  // namespace imgfill::docx
