// Files opened only inside their folder, on Windows: a table of names
// against one folder, with the file outside held open without sharing, so
// that any attempt to open it would fail with another reason than the one
// the table expects.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/confined_file.h"
#include "platform/utf8_path.h"
#include "support/files/temp_dir.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string readAll(ConfinedFile& file) {
  std::string bytes;
  char buffer[3];  // small, so that several reads are needed
  for (;;) {
    Result<std::size_t> n = file.read(buffer, sizeof buffer);
    if (!n) return "read failed: " + n.error().message();
    if (*n == 0) return bytes;
    bytes.append(buffer, *n);
  }
}

std::string withBackslashes(std::string text) {
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

std::string withSlashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

struct Case {
  std::string name;
  std::string bytes;  // when it opens
  std::string error;  // when it does not
};

void expectCases(const fs::path& folder, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfinedFile file;
    const Status opened = file.open(folder, c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << opened.error().message();
      EXPECT_EQ(file.size(), c.bytes.size());
      EXPECT_EQ(readAll(file), c.bytes);
    } else {
      ASSERT_FALSE(opened) << "opened, read " << readAll(file);
      EXPECT_EQ(opened.error().message(), c.error);
    }
  }
}

class ConfinedFileOnWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(real_ / "sub" / "deep");
    fs::create_directories(real_ / u8"图");
    fs::create_directories(outside_);
    writeFile(real_ / "a.png", "apple");
    writeFile(real_ / "sub" / "deep" / "b.png", "banana");
    writeFile(real_ / u8"图" / u8"第三季度.png", "chart");
    writeFile(outside_ / "secret.png", "secret");
  }

  // "C:\...\real\NAME" as a link writes it.
  std::string drivePath(const fs::path& path) const { return withBackslashes(utf8FromPath(path)); }

  testfiles::TempDir dir_;
  fs::path real_ = dir_.path() / "real";
  fs::path outside_ = dir_.path() / "outside";
};

TEST_F(ConfinedFileOnWindows, OpensOnlyFilesInsideTheFolder) {
  const std::string outside(kOutsideFolder);
  const std::string missing = "no such file or directory";
  const std::string inside = drivePath(real_);
  ASSERT_EQ(inside.substr(1, 2), ":\\") << inside;
  const std::string drive = inside.substr(0, 2);
  // Lower case, as a link may write the drive and the folders.
  std::string lowered = inside;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::vector<Case> cases = {
      {"a.png", "apple", ""},
      {"./a.png", "apple", ""},
      {".\\a.png", "apple", ""},
      {"A.PNG", "apple", ""},
      {"sub/deep/b.png", "banana", ""},
      {"sub\\deep\\b.png", "banana", ""},
      {"sub\\\\deep/./b.png", "banana", ""},
      {"图/第三季度.png", "chart", ""},
      {"图\\第三季度.png", "chart", ""},
      // ".." that stays inside.
      {"sub/../a.png", "apple", ""},
      {"sub\\deep\\..\\..\\a.png", "apple", ""},
      {"sub/deep/../../sub/deep/b.png", "banana", ""},
      // ".." that leaves, in either separator; the outside file is never
      // opened (it is held without sharing).
      {"..", "", outside},
      {"../outside/secret.png", "", outside},
      {"..\\outside\\secret.png", "", outside},
      {"sub\\..\\..\\outside\\secret.png", "", outside},
      {"sub/deep/../../../outside/secret.png", "", outside},
      {"../real/a.png", "", outside},
      // Drive paths (as "C:\pics\a.png" and "file:///C:/pics/a.png" name
      // them), inside and outside the folder.
      {inside + "\\a.png", "apple", ""},
      {withSlashes(inside) + "/sub/deep/b.png", "banana", ""},
      {lowered + "\\a.png", "apple", ""},
      {inside + "\\sub\\..\\a.png", "apple", ""},
      {inside + "\\..\\outside\\secret.png", "", outside},
      {drivePath(outside_ / "secret.png"), "", outside},
      {inside, "", outside},
      {drive + "a.png", "", outside},  // relative to the drive's current folder
      {"\\a.png", "", outside},        // relative to the current drive
      {"\\\\.\\CON", "", outside},
      {"\\\\?\\" + inside + "\\a.png", "", outside},  // the extended form is not read as the folder
      {"\\\\localhost\\share\\a.png", "", outside},
      // Folders and missing files.
      {"sub", "", "a folder, not a file"},
      {"sub\\deep\\", "", "a folder, not a file"},
      {".", "", "a folder, not a file"},
      {"sub/..", "", "a folder, not a file"},
      {"missing.png", "", missing},
      {"missing\\a.png", "", missing},
      // The system's device names are plain names here: never a device.
      {"CON", "", missing},
      {"NUL", "", missing},
      {"nul", "", missing},
      {"COM1", "", missing},
      {"LPT1", "", missing},
      {"AUX.png", "", missing},
      {"sub\\CON", "", missing},
      {"CONIN$", "", missing},
      // Data streams of a file are not files of the folder.
      {"a.png:stream", "", "a data stream, not a file"},
      {"a.png::$DATA", "", "a data stream, not a file"},
      {"sub:stream\\a.png", "", "a data stream, not a file"},
      // Trailing dots and spaces are part of the name as written: the name
      // stays inside the folder and names no other file there.
      {"a.png.", "", missing},
      {"a.png ", "", missing},
      {"sub.\\deep\\b.png", "", missing},
      {"...", "", missing},
      {".. \\outside\\secret.png", "", missing},
      {"... \\outside\\secret.png", "", missing},
  };
  HANDLE held = ::CreateFileW((outside_ / "secret.png").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  expectCases(real_, cases);
  ::CloseHandle(held);
}

TEST_F(ConfinedFileOnWindows, ALinkOutsideIsFoundAndNotRead) {
  const auto link = [](const fs::path& at, const fs::path& target, bool folder) {
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    return ::CreateSymbolicLinkW(at.c_str(), target.c_str(), flags) != 0;
  };
  // Some systems refuse to make links, or report success without one.
  const bool made = link(real_ / "link-out", outside_ / "secret.png", false);
  const DWORD attributes = ::GetFileAttributesW((real_ / "link-out").c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic links here";
  }
  ASSERT_TRUE(link(real_ / "link-in", real_ / "sub" / "deep" / "b.png", false));
  ASSERT_TRUE(link(real_ / "folder-out", outside_, true));
  ASSERT_TRUE(link(real_ / "folder-in", real_ / "sub", true));
  const std::string linkOutside(kLinkOutsideFolder);
  expectCases(real_, {
                         {"link-in", "banana", ""},
                         {"folder-in\\deep\\b.png", "banana", ""},
                         {"link-out", "", linkOutside},
                         {"folder-out\\secret.png", "", linkOutside},
                         {"folder-out", "", linkOutside},
                     });
}

TEST_F(ConfinedFileOnWindows, AFolderThatCannotBeOpenedSaysSo) {
  ConfinedFile file;
  const Status opened = file.open(dir_.path() / "no-such-folder", "a.png");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "open the pictures folder: no such file or directory");
}

}  // namespace
}  // namespace imgfill
