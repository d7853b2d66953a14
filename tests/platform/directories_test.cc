/*
 * Checks createDirectories against real folders under a temporary one: missing parents are made,
 * existing folders succeed under other spellings too, and concurrent callers do not make each
 * other fail. A failure comes back as a value whose message names the folder that could not be
 * made, then gives a reason.
 */
#include "platform/directories.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files/temp_dir.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using testfiles::TempDir;

TEST(CreateDirectories, CreatesMissingParentsWithoutGroupOrOtherWrite) {
  TempDir dir;
  const fs::path target = dir.path() / "docs" / "deep" / "report_images";
  ASSERT_TRUE(createDirectories(target).has_value());
  for (const fs::path& p : {dir.path() / "docs", dir.path() / "docs" / "deep", target}) {
    ASSERT_TRUE(fs::is_directory(p)) << p;
#ifndef _WIN32
    // (Windows folders have no permission bits to check.)
    const auto perms = fs::status(p).permissions();
    // Just the write bits of group and others must be clear, so 0755 and 0700 both pass while 0775
    // fails.
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << p;
    EXPECT_EQ(perms & fs::perms::owner_all, fs::perms::owner_all) << p;
#endif
  }
  // Existing folders are fine, and so are other spellings of them.
  EXPECT_TRUE(createDirectories(target).has_value());
  // This steps up to docs/deep and down again, so it names the folder made above.
  EXPECT_TRUE(createDirectories(target / "." / ".." / "report_images").has_value());
  EXPECT_TRUE(createDirectories(target.string() + "/").has_value());
}

TEST(CreateDirectories, ToleratesThreadsCreatingTheSameFolder) {
  TempDir dir;
  const fs::path target = dir.path() / "docs" / "a" / "b" / "c_images";
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (!createDirectories(target)) ++failures;
    });
  }
  // The threads hold references to target and failures, so they must end before the count is read
  // and before either goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(fs::is_directory(target));
}

TEST(CreateDirectories, FailsWhereAFileStandsInTheWayNamingIt) {
  TempDir dir;
  std::ofstream(dir.path() / "docs") << "a file, not a folder";
  // The file is first the target itself, then its parent; the message must name docs in both
  // cases, not the deeper folder asked for.
  for (const fs::path& target : {dir.path() / "docs", dir.path() / "docs" / "report_images"}) {
    auto made = createDirectories(target);
    ASSERT_FALSE(made.has_value()) << target;
    // The folder that could not be made, then the system's reason.
    const std::string prefix = "mkdir " + (dir.path() / "docs").string() + ": ";
    // With start position 0, rfind can match only at the front, which makes this a starts-with
    // check.
    EXPECT_EQ(made.error().message().rfind(prefix, 0), 0u) << made.error().message();
    EXPECT_GT(made.error().message().size(), prefix.size()) << made.error().message();
  }
}

TEST(CreateDirectories, AnEmptyPathIsNoFolder) {
  auto made = createDirectories(fs::path());
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message().rfind("mkdir : ", 0), 0u) << made.error().message();
}

}  // namespace
}  // namespace imgfill
