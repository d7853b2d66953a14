#include "docx/drawing_ids.h"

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

}  // namespace
}  // namespace imgfill::docx
