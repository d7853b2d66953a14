/*
 * Checks how drawing ids are gathered from raw XML text, both by one call over the whole text and
 * by a scanner fed in pieces. A table of snippets fixes which docPr tags and which values yield an
 * id. The second test takes the whole-text result as its reference, but first compares it with
 * literal ids, so that two equally wrong scans cannot agree.
 */
#include "package/drawing_ids.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace imgfill::docx {
namespace {

TEST(DrawingIds, FindsTheIdOfEveryDocPrStartTag) {
  struct Case {
    const char* xml;
    std::set<std::uint64_t> ids;
  };
  // The id must be an unprefixed attribute of its own: with wp14:id 5 and id 6 the result is 6,
  // and the id= quoted inside descr is part of a value. Empty, non-numeric and larger than 64-bit
  // values yield nothing.
  const Case cases[] = {
      {"<wp:docPr id=\"4\" name=\"Picture 4\"/>", {4}},
      {"<wp:docPr name=\"x\" descr=\"id=&quot;9&quot;\" id='12'/>", {12}},
      {"<d:docPr\n\tid = \"7\"></d:docPr><docPr id=\"8\"/>", {7, 8}},
      {"<wp:docPr wp14:id=\"5\" id=\"6\"/>", {6}},
      {"<wp:docPrX id=\"1\"/><wp:cNvPr id=\"2\"/><w:t>docPr id=\"3\"</w:t>", {}},
      {"<wp:docPr id=\"abc\"/><wp:docPr id=\"\"/><wp:docPr id=\"99999999999999999999999\"/>", {}},
      {"<wp:docPr id=\"4294967295\"/>", {4294967295u}},
      {"<wp:docPr id=\"1\" name=\"unterminated", {1}},  // taken: harmless
      {"<wp:docPr", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    std::set<std::uint64_t> ids;
    collectDrawingIds(c.xml, ids);
    EXPECT_EQ(ids, c.ids);
  }
}

// Fed in pieces of any size, the scanner finds what one scan of the whole
// text finds: tags cut anywhere, in the name, the attributes or the value.
TEST(DrawingIds, ScanningInPiecesFindsWhatTheWholeTextHolds) {
  const std::string xml =
      "<w:body><wp:docPr id=\"4\" name=\"Picture 4\"/><w:t>a &lt; b docPr</w:t>"
      "<d:docPr\n\tid = '17'></d:docPr><wp:docPr wp14:id=\"5\" id=\"60\"/>text<wp:docPr id=\"123456789\"/>";
  std::set<std::uint64_t> whole;
  collectDrawingIds(xml, whole);
  ASSERT_EQ(whole, (std::set<std::uint64_t>{4, 17, 60, 123456789}));
  // Size 1 cuts between each pair of characters; the last size feeds the text in a single call.
  for (std::size_t piece = 1; piece <= xml.size(); ++piece) {
    std::set<std::uint64_t> ids;
    DrawingIdScanner scanner(ids);
    for (std::size_t at = 0; at < xml.size(); at += piece) scanner.feed(std::string_view(xml).substr(at, piece));
    scanner.finish();
    EXPECT_EQ(ids, whole) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace imgfill::docx
