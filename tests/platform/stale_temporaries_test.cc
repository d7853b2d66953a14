#include "platform/pending_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include "support/files/temp_dir.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using testfiles::TempDir;

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

void touch(const fs::path& path) { std::ofstream(path) << "partial"; }

// A folder run saves many documents into one folder, which is listed once:
// each later save must still find the leftovers of its own name.
TEST(RemoveStaleTemporaries, EveryStemOfAFolderIsClearedNotOnlyTheFirst) {
  TempDir dir;
  const std::string ended = std::to_string(endedProcess()) + "-0123456789abcdef";
  const std::string live = std::to_string(::getpid()) + "-fedcba9876543210";
  const fs::path a = dir.path() / (".a.docx.tmp-" + ended);
  const fs::path b = dir.path() / (".b.docx.tmp-" + ended);
  const fs::path bLive = dir.path() / (".b.docx.tmp-" + live);
  const fs::path bLegacy = dir.path() / ".b.docx.tmp-17";
  for (const fs::path& path : {a, b, bLive, bLegacy}) touch(path);

  auto clear = [&](const std::string& stem) {
    removeStaleTemporaries(
        dir.path(), [&](std::string_view found) { return found == stem; },
        [&](std::string_view name) { return name == stem + ".tmp-17"; });
  };
  clear(".a.docx");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b)) << "another document's leftover is not this one's to clear";
  EXPECT_TRUE(fs::exists(bLegacy));

  clear(".b.docx");
  EXPECT_FALSE(fs::exists(b));
  EXPECT_FALSE(fs::exists(bLegacy));
  EXPECT_TRUE(fs::exists(bLive)) << "a live process's temporary stays";

  // Clearing again is harmless, also when a listed leftover went meanwhile.
  clear(".a.docx");
  clear(".b.docx");
  EXPECT_TRUE(fs::exists(bLive));
}

}  // namespace
}  // namespace imgfill
#endif
