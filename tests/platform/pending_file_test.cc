// A pending file on its way to the disk, watched step by step: the folder's
// names and the target's bytes after every step show that the file is
// flushed before it takes its name, the folder after, and that nothing of a
// temporary is left.
#include "platform/pending_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/files/step_watcher.h"
#include "support/files/temp_dir.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using testfiles::StepWatcher;
using testfiles::TempDir;
using Step = PendingStep;

// The names of temporaries among `names`.
std::set<std::string> temporariesIn(const std::set<std::string>& names) {
  std::set<std::string> found;
  for (const std::string& name : names) {
    if (name.starts_with(".out.tmp-")) found.insert(name);
  }
  return found;
}

TEST(PendingFile, TheFileIsFlushedBeforeItsNameAndTheFolderAfter) {
  struct Case {
    const char* what;
    bool nameless;
    bool previous;  // "out" holds "old" before
    bool publish;   // publishNew instead of replace
    int code;
    std::vector<Step> steps;
    bool flushFolder = true;
    bool startEarly = false;  // startFlush and startFlushAside between writes
  };
  const std::vector<Step> placed = {Step::Created, Step::FileFlushed, Step::Named, Step::FolderFlushed};
  const std::vector<Step> refused = {Step::Created, Step::FileFlushed, Step::Discarded};
  const Case cases[] = {
      {"replace an old file, nameless", true, true, false, 0, placed},
      {"replace an old file, named", false, true, false, 0, placed},
      {"replace nothing, nameless", true, false, false, 0, placed},
      {"replace nothing, named", false, false, false, 0, placed},
      {"publish, nameless", true, false, true, 0, placed},
      {"publish, named", false, false, true, 0, placed},
      {"publish over a file, nameless", true, true, true, EEXIST, refused},
      {"publish over a file, named", false, true, true, EEXIST, refused},
      // The caller flushes the folder once for many files.
      {"publish, folder left to the caller", true, false, true, 0,
       {Step::Created, Step::FileFlushed, Step::Named}, false},
      {"replace, folder left to the caller", false, true, false, 0,
       {Step::Created, Step::FileFlushed, Step::Named}, false},
      // Starting the write-back early is no flush: the steps stay, and the
      // bytes written after it are in the file too.
      {"replace, flush started early", true, true, false, 0, placed, true, true},
      {"publish, flush started early, named", false, false, true, 0, placed, true, true},
      {"publish over a file, flush started early", true, true, true, EEXIST, refused, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testfiles::writeFileForTest(dir / "other", "other");
    if (c.previous) testfiles::writeFileForTest(dir / "out", "old");
    const std::set<std::string> before = testfiles::namesIn(dir.path());
    const std::optional<std::string> old = testfiles::bytesAt(dir / "out");

    StepWatcher watcher(dir.path(), dir / "out");
    int code = 0;
    bool withoutName = false;
    {
      PendingFile file(PendingFileOptions{c.nameless, &watcher, c.flushFolder});
      ASSERT_EQ(file.create(dir.path(), ".out"), 0);
      // Where the system makes files without a name, they are read through
      // the process's descriptors.
      withoutName = file.readablePath().string().starts_with("/proc/");
      if (!c.nameless) {
        EXPECT_FALSE(withoutName);
      }
      if (c.startEarly) {
        ASSERT_EQ(file.writeAt(0, "new ", 4), 0);
        file.startFlush();
        ASSERT_EQ(file.writeAt(4, "by", 2), 0);
        file.startFlushAside();
        ASSERT_EQ(file.writeAt(6, "tes", 3), 0);
        file.startFlushAside();
      } else {
        ASSERT_EQ(file.writeAt(0, "new bytes", 9), 0);
      }
      code = c.publish ? file.publishNew(dir / "out") : file.replace(dir / "out");
    }
    EXPECT_EQ(code, c.code);
    ASSERT_EQ(watcher.steps(), c.steps);

    const auto& created = watcher.at(Step::Created);
    EXPECT_EQ(temporariesIn(created.names).size(), withoutName ? 0u : 1u) << "a named temporary is seen";
    EXPECT_EQ(created.target, old);
    const auto& flushed = watcher.at(Step::FileFlushed);
    EXPECT_EQ(flushed.target, old) << "flushed before it has the name";
    if (c.code == 0) {
      EXPECT_EQ(watcher.at(Step::Named).target, "new bytes");
      if (c.flushFolder) {
        const auto& folder = watcher.at(Step::FolderFlushed);
        EXPECT_EQ(folder.target, "new bytes");
        EXPECT_TRUE(temporariesIn(folder.names).empty()) << "the temporary name is gone before the folder is flushed";
      }
    } else {
      EXPECT_EQ(watcher.at(Step::Discarded).names, before);
    }
    std::set<std::string> after = before;
    after.insert("out");
    EXPECT_EQ(testfiles::namesIn(dir.path()), after);
    EXPECT_EQ(testfiles::bytesAt(dir / "out"), c.code == 0 ? std::optional<std::string>("new bytes") : old);
  }
}

// A file dropped before it has a name leaves the folder as it was; a named
// temporary was there meanwhile and is gone.
TEST(PendingFile, AFileDroppedUnplacedLeavesNothing) {
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "named");
    TempDir dir;
    testfiles::writeFileForTest(dir / "out", "old");
    const std::set<std::string> before = testfiles::namesIn(dir.path());
    StepWatcher watcher(dir.path(), dir / "out");
    bool withoutName = false;
    {
      PendingFile file(PendingFileOptions{nameless, &watcher});
      ASSERT_EQ(file.create(dir.path(), ".out"), 0);
      withoutName = file.readablePath().string().starts_with("/proc/");
      ASSERT_EQ(file.writeAt(0, "new bytes", 9), 0);
    }
    EXPECT_EQ(watcher.steps(), (std::vector<Step>{Step::Created, Step::Discarded}));
    EXPECT_EQ(temporariesIn(watcher.at(Step::Created).names).size(), withoutName ? 0u : 1u);
    EXPECT_EQ(watcher.at(Step::Discarded).names, before);
    EXPECT_EQ(testfiles::namesIn(dir.path()), before);
    EXPECT_EQ(testfiles::bytesAt(dir / "out"), "old");
  }
}

// Pieces written in one go land one after another, more of them than one
// system call takes, empty ones among them.
TEST(PendingFile, PiecesAreWrittenOneAfterAnother) {
  TempDir dir;
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    texts.push_back(std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)));
  }
  texts.push_back(std::string(200000, 'z'));
  const std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string expected = "head";
  for (const std::string& text : texts) expected += text;

  PendingFile file;
  ASSERT_EQ(file.create(dir.path(), ".out"), 0);
  ASSERT_EQ(file.writeAt(0, "head", 4), 0);
  ASSERT_EQ(file.writeAt(4, pieces), 0);
  ASSERT_EQ(file.replace(dir / "out"), 0);
  EXPECT_EQ(testfiles::bytesAt(dir / "out"), expected);
}

}  // namespace
}  // namespace imgfill
