// Saving on Windows: a target another program holds open (as a word
// processor holds its document) cannot be replaced; the save fails with a
// clear reason and loses nothing, and succeeds once the file is let go.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pending_file.h"
#include "platform/system_error_text.h"
#include "support/files/temp_dir.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int leftovers(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  }
  return n;
}

int save(const fs::path& target, const std::string& bytes) {
  PendingFile file;
  if (int code = file.create(target.parent_path(), "." + target.filename().string()); code != 0) return code;
  if (int code = file.writeAt(0, bytes.data(), bytes.size()); code != 0) return code;
  return file.replace(target);
}

TEST(PendingFileOnWindows, ATargetHeldOpenByAnotherProgramIsLeftAsItWas) {
  testfiles::TempDir dir;
  const fs::path target = dir / "report.docx";
  std::ofstream(target, std::ios::binary) << "the old document";
  // Opened without sharing, as a word processor keeps a document it edits.
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const int code = save(target, "the new document");
  EXPECT_EQ(code, EBUSY);
  EXPECT_EQ(systemErrorText(code), "the file is open in another program");
  CloseHandle(held);
  EXPECT_EQ(readAll(target), "the old document");
  EXPECT_EQ(leftovers(dir.path()), 0);

  EXPECT_EQ(save(target, "the new document"), 0);
  EXPECT_EQ(readAll(target), "the new document");
  EXPECT_EQ(leftovers(dir.path()), 0);
}

TEST(PendingFileOnWindows, PublishNewNeverReplaces) {
  testfiles::TempDir dir;
  const fs::path target = dir / "a.png";
  std::ofstream(target, std::ios::binary) << "first";
  PendingFile file;
  ASSERT_EQ(file.create(dir.path(), ".a.png"), 0);
  ASSERT_EQ(file.writeAt(0, "second", 6), 0);
  EXPECT_EQ(file.publishNew(target), EEXIST);
  EXPECT_EQ(readAll(target), "first");
  EXPECT_EQ(leftovers(dir.path()), 0);
}

}  // namespace
}  // namespace imgfill
