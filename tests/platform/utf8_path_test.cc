// UTF-8 names through std::filesystem::path and back, checked against real
// files so that a wrong conversion shows as a file that is not found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "support/files/temp_dir.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;

// U+5B63 U+5EA6, U+FF08 (full-width), U+00E9 and U+1F600, the last outside the BMP.
const std::vector<std::string> kNames = {
    "\xE5\xAD\xA3\xE5\xBA\xA6\xE6\x8A\xA5\xE5\x91\x8A.docx",
    "\xEF\xBC\x88\xE7\xAC\xAC\xE4\xB8\x80\xEF\xBC\x89",
    "caf\xC3\xA9",
    "\xF0\x9F\x98\x80.png",
    "plain.docx",
};

TEST(Utf8PathTest, RoundTripKeepsEveryByte) {
  for (const std::string& name : kNames) {
    EXPECT_EQ(utf8FromPath(pathFromUtf8(name)), name);
  }
  EXPECT_EQ(utf8FromPath(pathFromUtf8("")), "");
}

TEST(Utf8PathTest, AgreesWithTheStandardUtf8Forms) {
  const std::u8string smiley = u8"dir/\U0001F600.png";
  const fs::path path(smiley);
  EXPECT_EQ(utf8FromPath(path), "dir/\xF0\x9F\x98\x80.png");
  EXPECT_EQ(pathFromUtf8("dir/\xF0\x9F\x98\x80.png"), path);
  // (compared as a bool: the test library prints no std::u8string)
  EXPECT_TRUE(pathFromUtf8("dir/\xF0\x9F\x98\x80.png").filename().u8string() == u8"\U0001F600.png");
}

TEST(Utf8PathTest, ElementsSplitAtSeparatorsOnly) {
  const fs::path path = pathFromUtf8("\xE6\x96\x87\xE6\xA1\xA3/\xE5\xAD\xA3\xE5\xBA\xA6.docx");
  EXPECT_EQ(utf8FromPath(path.parent_path()), "\xE6\x96\x87\xE6\xA1\xA3");
  EXPECT_EQ(utf8FromPath(path.filename()), "\xE5\xAD\xA3\xE5\xBA\xA6.docx");
  EXPECT_EQ(utf8FromPath(path.stem()), "\xE5\xAD\xA3\xE5\xBA\xA6");
  EXPECT_EQ(utf8FromPath(path.extension()), ".docx");
}

TEST(Utf8PathTest, NamesReachTheFileSystemAndComeBackUnchanged) {
  const testfiles::TempDir temp;
  const fs::path& dir = temp.path();
  for (const std::string& name : kNames) {
    std::ofstream(dir / pathFromUtf8(name)) << name;
  }
  std::vector<std::string> listed;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    listed.push_back(utf8FromPath(entry.path().filename()));
  }
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = kNames;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  for (const std::string& name : kNames) {
    std::ifstream in(dir / pathFromUtf8(name));
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, name);
  }
}

}  // namespace
}  // namespace imgfill
