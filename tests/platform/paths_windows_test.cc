// What paths look like on Windows only: drives, shares and the long-path
// prefix stay at the front of a cleaned path, and both slashes separate.
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

namespace imgfill::paths {
namespace {

TEST(WindowsPaths, VolumesStayAtTheFront) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"C:\\docs\\..\\out\\a.docx", "C:\\out\\a.docx"},
      {"C:/docs/./a.docx", "C:\\docs\\a.docx"},
      {"C:\\..", "C:\\"},
      {"C:a\\b", "C:a\\b"},
      {"\\\\server\\share\\docs\\..\\a.docx", "\\\\server\\share\\a.docx"},
      {"//server/share/a.docx", "//server/share\\a.docx"},
      {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},
      {"\\\\?\\C:\\long\\.\\a.docx", "\\\\?\\C:\\long\\a.docx"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(WindowsPaths, AbsoluteAndRelative) {
  EXPECT_TRUE(isAbsolutePath("C:\\a"));
  EXPECT_TRUE(isAbsolutePath("\\\\server\\share\\a"));
  EXPECT_TRUE(isAbsolutePath("\\a"));
  EXPECT_FALSE(isAbsolutePath("a\\b"));
  EXPECT_EQ(relativePath("C:\\work", "C:\\work\\docs\\a.docx"), std::optional<std::string>("docs\\a.docx"));
  EXPECT_EQ(relativePath("C:\\work", "D:\\work\\a.docx"), std::nullopt);
  EXPECT_EQ(joinPath("docs", "report.docx"), "docs\\report.docx");
  EXPECT_EQ(lastElement("C:\\work\\in\\报告.DOCX"), "报告.DOCX");
}

}  // namespace
}  // namespace imgfill::paths
