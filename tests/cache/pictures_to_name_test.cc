// Downloads whose names wait: every file ends up under its name whole,
// flushed before it got the name, also past the number that may wait; a name
// taken first keeps its file, and a name that cannot be given is a failure
// of that picture only.
#include "cache/pictures_to_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/files/step_watcher.h"
#include "support/files/temp_dir.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using testfiles::StepWatcher;
using testfiles::TempDir;

// Runs name(0) to name(n - 1) on the calling thread.
void oneAfterAnother(std::size_t count, const std::function<void(std::size_t)>& name) {
  for (std::size_t i = 0; i < count; ++i) name(i);
}

std::unique_ptr<PendingFile> downloaded(const fs::path& folder, const std::string& bytes, PendingFileWatcher* watcher) {
  PendingFileOptions options;
  options.flushFolder = false;
  options.watcher = watcher;
  auto file = std::make_unique<PendingFile>(options);
  EXPECT_EQ(file->create(folder, "picture"), 0);
  EXPECT_EQ(file->writeAt(0, bytes.data(), bytes.size()), 0);
  return file;
}

TEST(PicturesToName, EveryFileIsFlushedThenNamedWhole) {
  TempDir dir;
  // More than may wait: the oldest are named by the one that hands in more.
  const std::size_t count = PicturesToName::kWaiting * 2 + 3;
  std::vector<std::unique_ptr<StepWatcher>> watchers;
  std::vector<std::string> paths;
  PicturesToName toName;
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path target = dir / ("p" + std::to_string(i) + ".png");
    paths.push_back(target.string());
    watchers.push_back(std::make_unique<StepWatcher>(dir.path(), target));
    toName.add(downloaded(dir.path(), "picture " + std::to_string(i), watchers.back().get()), paths.back());
    EXPECT_EQ(toName.sizeOf(paths.back()), ("picture " + std::to_string(i)).size());
  }
  toName.nameAll(oneAfterAnother);
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(testfiles::bytesAt(paths[i]), "picture " + std::to_string(i));
    EXPECT_EQ(toName.failure(paths[i]), nullptr);
    ASSERT_EQ(watchers[i]->steps(), (std::vector<PendingStep>{PendingStep::Created, PendingStep::FileFlushed,
                                                               PendingStep::Named}));
    EXPECT_EQ(watchers[i]->at(PendingStep::FileFlushed).target, std::nullopt) << "named before it was flushed";
  }
}

TEST(PicturesToName, ANameTakenFirstKeepsItsFileAndANameRefusedFailsOnlyItsPicture) {
  TempDir dir;
  const fs::path taken = dir / "taken.png";
  testfiles::writeFileForTest(taken, "the other run's picture");
  // No file system takes a name of 300 letters.
  const fs::path refused = dir / (std::string(300, 'x') + ".png");
  const fs::path fine = dir / "fine.png";

  PicturesToName toName;
  toName.add(downloaded(dir.path(), "ours", nullptr), taken.string());
  toName.add(downloaded(dir.path(), "refused", nullptr), refused.string());
  toName.add(downloaded(dir.path(), "fine", nullptr), fine.string());
  toName.nameAll(oneAfterAnother);

  EXPECT_EQ(testfiles::bytesAt(taken), "the other run's picture");
  EXPECT_EQ(toName.failure(taken.string()), nullptr);
  const Error* failed = toName.failure(refused.string());
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->message().starts_with("put " + refused.string() + " in place: ")) << failed->message();
  EXPECT_EQ(testfiles::bytesAt(fine), "fine");
  EXPECT_EQ(toName.failure(fine.string()), nullptr);
  // Nothing else is left in the folder: the refused file went with its name.
  EXPECT_EQ(testfiles::namesIn(dir.path()), (std::set<std::string>{"fine.png", "taken.png"}));
}

// Files made ahead for the downloads leave no name in the folder until a
// picture written into one is named.
TEST(PicturesToName, AFileMadeAheadTakesAPictureAndItsName) {
  TempDir dir;
  PendingFileOptions options;
  options.flushFolder = false;
  {
    PendingFile probe(options);
    ASSERT_EQ(probe.create(dir.path(), "probe"), 0);
    if (!probe.isNameless()) GTEST_SKIP() << "this file system makes no nameless files";
  }
  PicturesToName toName;
  toName.makeAhead(dir.path(), 2, options);
  std::vector<std::unique_ptr<PendingFile>> made;
  for (int tries = 0; tries < 400 && made.size() < 2; ++tries) {
    if (auto file = toName.takeMade()) {
      made.push_back(std::move(file));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_EQ(made.size(), 2u) << "the second file is made once the first is taken";
  EXPECT_TRUE(testfiles::namesIn(dir.path()).empty());
  const fs::path target = dir / "p.png";
  ASSERT_EQ(made[0]->writeAt(0, "picture", 7), 0);
  toName.add(std::move(made[0]), target.string());
  toName.nameAll(oneAfterAnother);
  made.clear();
  EXPECT_EQ(testfiles::bytesAt(target), "picture");
  EXPECT_EQ(toName.failure(target.string()), nullptr);
  EXPECT_EQ(testfiles::namesIn(dir.path()), (std::set<std::string>{"p.png"}));
  EXPECT_EQ(toName.takeMade(), nullptr) << "nothing is made once all are named";
}

}  // namespace
}  // namespace imgfill
