// Media added without markup, and the relationships of a part looked up and
// removed by id: in the main part and in a header, with and without a
// relationships part of its own.
#include <string>

#include <gtest/gtest.h>

#include "package/document.h"
#include "support/docx/fixture.h"
#include "support/docx/picture_bytes.h"

namespace imgfill::docx {
namespace {

using docxtest::DocxBuilder;
using docxtest::TempDir;

const std::string kExternalTarget = "http://pictures.example.com/a.png";

// Opens the built package from memory. A helper that returns a value cannot use ASSERT_TRUE, so a
// failed open is recorded with EXPECT_TRUE and null is returned; each caller must assert the
// pointer before using it.
std::unique_ptr<Document> openBuilt(const DocxBuilder& builder) {
  auto opened = Document::openBytes(builder.bytes());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
  return opened ? std::move(*opened) : nullptr;
}

TEST(PartRelationships, LookUpAndRemoveInTheMainPart) {
  DocxBuilder builder;
  builder.relationship("rId7", docxtest::kImageType, kExternalTarget, "TargetMode=\"External\"")
      .body(docxtest::textParagraph("text"));
  auto document = openBuilt(builder);
  ASSERT_TRUE(document);
  const pugi::xml_node body = document->body();

  // The result has two layers: the outer one is false when the lookup fails, the inner one is
  // empty when the part has no such id. Both are checked before the value is read.
  auto found = document->relationship(body, "rId7");
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->type, docxtest::kImageType);
  EXPECT_EQ((*found)->target, kExternalTarget);
  EXPECT_TRUE((*found)->external);
  auto styles = document->relationship(body, "rId1");
  ASSERT_TRUE(styles && styles->has_value());
  EXPECT_FALSE((*styles)->external);
  // An unknown id is a successful lookup with nothing in it, not an error.
  auto none = document->relationship(body, "rId8");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(document->removeRelationship(body, "rId7"));
  ASSERT_TRUE(document->removeRelationship(body, "rId8"));  // none: nothing happens
  TempDir dir;
  ASSERT_TRUE(document->save(dir / "out.docx"));
  // The saved part is read to show that the removal reaches the file and takes out only the id it
  // was given.
  const std::string rels = docxtest::readEntry(dir / "out.docx", "word/_rels/document.xml.rels");
  EXPECT_EQ(rels.find("rId7"), std::string::npos) << rels;
  EXPECT_NE(rels.find("Id=\"rId1\""), std::string::npos) << rels;
}

// Looking up and removing must not create a relationships part as a side effect. The first pass
// shows that, and the second shows that adding media does create it.
TEST(PartRelationships, AHeaderWithoutRelationshipsGetsThemOnlyWithMedia) {
  const std::string png = docxtest::pngBytes(4, 4);
  for (const bool addMedia : {false, true}) {
    SCOPED_TRACE(addMedia ? "media added" : "only looked up");
    DocxBuilder builder;
    builder.header("header1.xml", docxtest::textParagraph("header")).body(docxtest::textParagraph("text"));
    auto document = openBuilt(builder);
    ASSERT_TRUE(document);
    auto stories = document->stories();
    ASSERT_TRUE(stories);
    // Fatal, because the next line indexes the second story.
    ASSERT_EQ(stories->size(), 2u);
    const pugi::xml_node header = (*stories)[1].root;

    auto none = document->relationship(header, "rId1");
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(none->has_value());
    ASSERT_TRUE(document->removeRelationship(header, "rId1"));
    if (addMedia) {
      auto added = document->addMedia(header, docxtest::mediaOf(png), ".png");
      ASSERT_TRUE(added) << added.error().message();
      // Ids are numbered within the part, so the header's first is rId1. The target is relative to
      // the part's folder: media/image1.png from word/header1.xml is the entry
      // word/media/image1.png checked below.
      EXPECT_EQ(added->relationshipId, "rId1");
      EXPECT_EQ(added->number, 1u);
      auto named = document->relationship(header, "rId1");
      ASSERT_TRUE(named && named->has_value());
      EXPECT_EQ((*named)->target, "media/image1.png");
    }
    TempDir dir;
    ASSERT_TRUE(document->save(dir / "out.docx"));
    // The flag is itself the expected value: both entries are absent in the first pass and present
    // in the second.
    EXPECT_EQ(docxtest::hasEntry(dir / "out.docx", "word/_rels/header1.xml.rels"), addMedia);
    EXPECT_EQ(docxtest::hasEntry(dir / "out.docx", "word/media/image1.png"), addMedia);
    if (addMedia) {
      // Compared inside EXPECT_TRUE so that a mismatch does not print binary data.
      EXPECT_TRUE(docxtest::readEntry(dir / "out.docx", "word/media/image1.png") == png);
      EXPECT_NE(docxtest::readEntry(dir / "out.docx", "[Content_Types].xml").find("/word/media/image1.png"),
                std::string::npos);
      EXPECT_TRUE(verifyDocument(dir / "out.docx"));
    }
  }
}

// The bytes are no picture either, yet the error names the extension.
TEST(PartRelationships, MediaOfAnUnknownTypeIsRefused) {
  auto document = openBuilt(DocxBuilder().body(docxtest::textParagraph("text")));
  ASSERT_TRUE(document);
  const std::string bytes = "not a picture";
  auto added = document->addMedia(document->body(), docxtest::mediaOf(bytes), ".webp");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "unsupported file extension");
}

}  // namespace
}  // namespace imgfill::docx
