/*
 * Checks the path helpers as pure text functions, with tables of inputs and wanted results; no
 * file is touched. Wanted paths are written with '/' and go through native where the helper
 * answers in the platform's separators, so one table serves every system. The extension tests and
 * the anySystem test compare directly, as their results must be the same everywhere.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace imgfill::paths {
namespace {

// The expected path in the platform's separators: the tables write '/'.
std::string native(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

// Passes an absent path through, so a case that wants no relative path still compares with
// nullopt.
std::optional<std::string> native(const std::optional<std::string>& path) {
  if (!path) return path;
  return native(*path);
}

TEST(CleanPath, IsLexical) {
  struct Case {
    std::string in, want;
  };
  // A ".." removes the element before it. With none to remove it stays in a relative path
  // ("a/../.." gives "..") but vanishes at the root ("/../a" gives "/a").
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a", "a"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"./a/./b/.", "a/b"},
      {"docs/../out.docx", "out.docx"},
      {"docs/report.docx", "docs/report.docx"},
      {"a/b/../../c", "c"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"../a/../b", "../b"},
      {"/", "/"},
      {"//a///b/", "/a/b"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/../../b", "/b"},
      {"a/b/..", "a"},
      {"a/b/../", "a"},
      {"...", "..."},
      {"a/.hidden.docx", "a/.hidden.docx"},
      {"报告/./图.docx", "报告/图.docx"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), native(c.want)) << c.in;
}

TEST(JoinPath, JoinsAndCleans) {
  struct Case {
    std::string a, b, want;
  };
  // An empty part adds no separator, so "" and "a.docx" stay relative, and two empty parts give ""
  // where cleanPath gives ".". A leading slash in the second part does not restart the path: "a"
  // and "/b" give "a/b", unlike operator/ of std::filesystem::path.
  const Case cases[] = {
      {"docs", "report.docx", "docs/report.docx"},
      {"docs/", "report.docx", "docs/report.docx"},
      {"out", "report.docx", "out/report.docx"},
      {".", "report.docx", "report.docx"},
      {"docs", "../x.docx", "x.docx"},
      {"/tmp/d", "a.docx", "/tmp/d/a.docx"},
      {"", "a.docx", "a.docx"},
      {"docs", "", "docs"},
      {"", "", ""},
      {"a", "/b", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.a, c.b), native(c.want)) << c.a << " + " << c.b;
}

TEST(LastElement, IgnoresTrailingSeparators) {
  struct Case {
    std::string in, want;
  };
  // Trailing slashes go first, so "work/in/" gives "in"; a path of slashes alone gives one slash,
  // and an empty path gives ".".
  const Case cases[] = {
      {"report.docx", "report.docx"},
      {"work/in/report.docx", "report.docx"},
      {"work/in/", "in"},
      {"a//", "a"},
      {"/", "/"},
      {"///", "/"},
      {"", "."},
      {"..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(lastElement(c.in), native(c.want)) << c.in;
}

TEST(LastElement, ForNamesOfAnySystemPartsAtBothSlashesAndDrops) {
  struct Case {
    std::string in, want;
  };
  // Backslashes and a drive prefix count here even on systems where they are ordinary characters.
  // When nothing is left after the drive, as in "C:", the answer is "/".
  const Case cases[] = {
      {"work/in/report.docx", "report.docx"},
      {"C:\\work\\report.docx", "report.docx"},
      {"work\\in\\", "in"},
      {"C:report.docx", "report.docx"},
      {"C:", "/"},
      {"C:\\", "/"},
      {"\\", "/"},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(lastElement(c.in, Separators::anySystem), c.want) << c.in;
}

TEST(PathExtension, IsFromTheLastDotOfTheLastElement) {
  struct Case {
    std::string in, want;
  };
  // A leading dot counts too: ".docx" is all extension, where std::filesystem would find none.
  const Case cases[] = {
      {"a.docx", ".docx"}, {"B.DOCX", ".DOCX"}, {"d.docx.bak", ".bak"}, {"noext", ""},
      {".docx", ".docx"},  {"a.", "."},         {"dir.x/file", ""},     {"x/y.tar.gz", ".gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathExtension(c.in), c.want) << c.in;
}

TEST(PathExtension, StopsAtEitherSlashOnEverySystem) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"https://h/a.JPEG", ".JPEG"},
      {"https://h/a.png?x=1", ".png?x=1"},
      {"https://h/a?name=b.gif", ".gif"},
      {"https://h/dir.png/file", ""},
      {"C:\\pics.png\\file", ""},
      {"pics.png\\file.gif", ".gif"},
      {"https://h/file", ""},
      {"https://h./file", ""},
      {"name.", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(pathExtension(c.in), c.want) << c.in;
}

TEST(RelativePath, TableOfCases) {
  struct Case {
    std::string base, target;
    std::optional<std::string> want;
  };
  // Mixing an absolute and a relative path gives no answer. Neither does going from ".." to "x",
  // as the way back down needs the current folder's name, which the text does not hold; from
  // "../a" to "../b" the shared ".." cancels out.
  const Case cases[] = {
      {".", "docs/report.docx", "docs/report.docx"},
      {".", "docs/../out.docx", "out.docx"},
      {".", "./docs//a.docx", "docs/a.docx"},
      {".", "../up.docx", "../up.docx"},
      {".", ".", "."},
      {".", "/abs/out.docx", std::nullopt},
      {"/abs", "out.docx", std::nullopt},
      {"/a/b", "/a/c/d", "../c/d"},
      {"/a/b", "/a/b", "."},
      {"/", "/x", "x"},
      {"a", "a/b/c", "b/c"},
      {"a/b", "a", ".."},
      {"a/b", "c", "../../c"},
      {"..", "x", std::nullopt},
      {"../a", "../b", "../b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relativePath(c.base, c.target), native(c.want)) << c.base << " -> " << c.target;
  }
}

}  // namespace
}  // namespace imgfill::paths
