// Files opened only inside their folder: a table of names against one
// folder of files, folders, links and FIFOs, with a watcher on everything
// outside that proves that nothing there was opened.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/confined_file.h"
#include "support/files/open_watcher.h"
#include "support/files/temp_dir.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// ASSERT_EQ returns from this helper alone, so after a failed mkfifo the test is marked as failed
// but SetUp still runs on to its next line.
void makeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// A read error comes back as text in place of the bytes, so the caller's comparison fails and
// shows the reason. A read of zero bytes is the end of the file.
std::string readAll(ConfinedFile& file) {
  std::string bytes;
  char buffer[3];  // small, so that several reads are needed
  for (;;) {
    Result<std::size_t> n = file.read(buffer, sizeof buffer);
    if (!n) return "read failed: " + n.error().message();
    if (*n == 0) return bytes;
    // Only the first n bytes are fresh: if "apple" arrives as 3 and then 2 bytes, the third place
    // in the buffer still holds the old "p".
    bytes.append(buffer, *n);
  }
}

class ConfinedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder, under a link of its own, as a user's folder may be.
    fs::create_directories(real_ / "sub" / "deep");
    fs::create_directories(real_ / "图");
    fs::create_directories(outside_);
    fs::create_directory_symlink(real_, pics_);
    writeFile(real_ / "a.png", "apple");
    writeFile(real_ / "sub" / "deep" / "b.png", "banana");
    writeFile(real_ / "图" / "第三季度.png", "chart");
    writeFile(outside_ / "secret.png", "secret");
    makeFifo(real_ / "fifo");
    makeFifo(outside_ / "fifo");
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory, so it is written as plain text without real_ in front.
    fs::create_symlink("sub/deep/b.png", real_ / "link-in");
    fs::create_symlink("../a.png", real_ / "sub" / "link-up");
    // The target goes by real_ while the table opens the folder as pics_, so comparing path texts
    // would wrongly put this link outside.
    fs::create_symlink(real_ / "a.png", real_ / "absolute-in");
    fs::create_directory_symlink("sub", real_ / "folder-link");
    fs::create_symlink("../outside/secret.png", real_ / "link-out");
    fs::create_symlink(outside_ / "secret.png", real_ / "absolute-out");
    fs::create_directory_symlink("../outside", real_ / "folder-out");
    fs::create_symlink("../outside/fifo", real_ / "fifo-out");
    // The target climbs to the temporary folder and enters real again. Its final path lies inside,
    // so a check of the resolved path alone would accept it.
    fs::create_symlink("../real/a.png", real_ / "out-and-back");
    fs::create_symlink("loop", real_ / "loop");
  }

  // Declared first because the three paths below are initialised from it, and members are
  // initialised in order of declaration.
  testfiles::TempDir dir_;
  fs::path real_ = dir_.path() / "real";
  fs::path pics_ = dir_.path() / "pics";
  fs::path outside_ = dir_.path() / "outside";
};

struct Case {
  std::string name;
  std::string bytes;  // when it opens
  // An empty error is what marks a case as one that opens; bytes is then compared and is otherwise
  // ignored.
  std::string error;  // when it does not
};

TEST_F(ConfinedFileTest, OpensOnlyRegularFilesInsideTheFolder) {
  const std::string outside(kOutsideFolder);
  const std::string linkOutside(kLinkOutsideFolder);
  // The last name is built with its length, 5 + 1 + 1 = 7, to keep the NUL inside it. Without the
  // length it would end at "a.png", a file that opens.
  const std::vector<Case> cases = {
      {"a.png", "apple", ""},
      {"./a.png", "apple", ""},
      {"sub//deep/./b.png", "banana", ""},
      {"sub/deep/../../a.png", "apple", ""},
      {"图/第三季度.png", "chart", ""},
      {"link-in", "banana", ""},
      {"sub/link-up", "apple", ""},
      {"absolute-in", "apple", ""},
      {"folder-link/deep/b.png", "banana", ""},
      // ".." after a link to a folder goes back from where the link led.
      {"folder-link/deep/../../a.png", "apple", ""},
      {(pics_ / "a.png").string(), "apple", ""},
      {(real_ / "sub" / "deep" / "b.png").string(), "banana", ""},
      {"../outside/secret.png", "", outside},
      {"sub/../../outside/secret.png", "", outside},
      {"..", "", outside},
      {(outside_ / "secret.png").string(), "", outside},
      {pics_.string() + "/../outside/secret.png", "", outside},
      {"link-out", "", linkOutside},
      {"absolute-out", "", linkOutside},
      {"folder-out/secret.png", "", linkOutside},
      {"fifo-out", "", linkOutside},
      // Out and back in is out all the same.
      {"out-and-back", "", linkOutside},
      {"fifo", "", "a FIFO, not a regular file"},
      {"sub", "", "a folder, not a file"},
      {".", "", "a folder, not a file"},
      {"folder-link", "", "a folder, not a file"},
      {"missing.png", "", "no such file or directory"},
      {"a.png/b.png", "", "not a directory"},
      {"loop", "", "too many levels of symbolic links"},
      {"", "", "no such file or directory"},
      {std::string("a.png\0x", 7), "", "invalid argument"},
  };
  // Created after SetUp has written its files, so that the fixture's own opens come before the
  // watch.
  testfiles::OpenWatcher watcher;
  watcher.watch(outside_);
  watcher.watch(outside_ / "fifo");
  // This FIFO is inside the folder, yet it must be refused without an open too: a plain open for
  // reading would block until a writer came.
  watcher.watch(real_ / "fifo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfinedFile file;
    const Status opened = file.open(pics_, c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << opened.error().message();
      EXPECT_EQ(file.size(), c.bytes.size());
      EXPECT_EQ(readAll(file), c.bytes);
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().message(), c.error);
    }
  }
  // One check covers the whole table, outside the trace of any case, so a failure here does not
  // name the case that caused it.
  EXPECT_EQ(watcher.seen(), std::vector<std::string>{});
}

TEST_F(ConfinedFileTest, AFolderThatCannotBeOpenedSaysSo) {
  ConfinedFile file;
  const Status opened = file.open(dir_.path() / "no-such-folder", "a.png");
  ASSERT_FALSE(opened);
  // The prefix tells a missing folder from a missing picture, which gives the same reason without
  // it.
  EXPECT_EQ(opened.error().message(), "open the pictures folder: no such file or directory");
}

}  // namespace
}  // namespace imgfill
