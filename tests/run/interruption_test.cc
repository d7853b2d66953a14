// Runs that meet each other or get stopped: the built tool in real child
// processes, two of them sharing one cache folder, or killed at random
// moments (Ctrl-C, SIGTERM, SIGKILL) while it downloads and saves. Whatever
// happens, a document or a cache entry is whole or absent, never part of
// one, and nothing temporary stays behind. Bounded: a few rounds each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "package/document.h"
#include "support/docx/fixture.h"
#include "support/net/test_server.h"

extern char** environ;

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using docxtest::DocxBuilder;
using docxtest::TempDir;

// The built tool, started in `dir` with its output streams discarded and no
// proxy in its environment. Only async-signal-safe calls between fork and
// exec: the test runs server threads.
pid_t startImgfill(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argvTexts{IMGFILL_EXE};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvTexts) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envTexts;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name.find("proxy") == std::string::npos && name.find("PROXY") == std::string::npos) {
      envTexts.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : envTexts) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string workingDir = dir.string();

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(devNull, 2) < 0) _exit(126);
    if (::chdir(workingDir.c_str()) != 0) _exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The raw wait status of the child, which must end within a few seconds.
int waitFor(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the tool did not end";
      return status;
    }
    std::this_thread::sleep_for(5ms);
  }
  return status;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// Bytes that do not compress: the saved package is then as large as its
// media, and writing it takes a while.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::mt19937 random(seed);
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// ---- two runs sharing one cache folder -------------------------------------

// Two runs fill the same document into two outputs with one docs folder.
// The picture's server pauses in the middle of the body, so that the second
// run's download starts while the first one's is half written.
TEST(SharedCacheTest, TwoRunsOnOneLinkEachEmbedTheWholePicture) {
  TempDir dir;
  testnet::TestServer server;
  const std::string picture = docxtest::pngBytes(300, 200) + noise(300000, 7);
  testnet::Reply reply = testnet::okReply(picture, "image/png");
  reply.stallAfter = picture.size() / 2;
  reply.stallFor = 400ms;
  server.route("/photo.png", reply);
  DocxBuilder().body(docxtest::textParagraph("[图:" + server.url("/photo.png") + "]")).writeTo(dir / "a.docx");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(dir / "docs");
    fs::create_directories(dir / "docs");
    const pid_t first = startImgfill(dir.path(), {"-in", "a.docx", "-out", "docs/one.docx", "-retry", "1"});
    std::this_thread::sleep_for(150ms);
    const pid_t second = startImgfill(dir.path(), {"-in", "a.docx", "-out", "docs/two.docx", "-retry", "1"});
    const int firstStatus = waitFor(first);
    const int secondStatus = waitFor(second);
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);

    for (const char* output : {"docs/one.docx", "docs/two.docx"}) {
      EXPECT_EQ(docxtest::readEntry(dir / output, "word/media/image1.png"), picture) << output;
    }
    const std::set<std::string> cached = namesIn(dir / "docs" / "a_images");
    ASSERT_EQ(cached.size(), 1u) << "one complete picture, nothing temporary";
    EXPECT_EQ(docxtest::readFile(dir / "docs" / "a_images" / *cached.begin()), picture);
  }
}

// ---- runs stopped at random moments ----------------------------------------

class InterruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picture_ = docxtest::pngBytes(64, 48) + noise(200000, 3);
    testnet::Reply reply = testnet::okReply(picture_, "image/png");
    reply.stallAfter = 100000;
    reply.stallFor = 150ms;
    server_.route("/photo.png", reply);
    // A large document, so that saving it takes a moment too.
    DocxBuilder()
        .body(docxtest::textParagraph("[图:" + server_.url("/photo.png") + "]"))
        .part("word/media/big.bin", noise(12 << 20, 11))
        .writeTo(dir_ / "a.docx");
  }

  fs::path output() const { return dir_ / "docs" / "a.docx"; }
  fs::path cache() const { return dir_ / "docs" / "a_images"; }

  // What may stand in the docs folder and the cache folder after a run.
  void expectNothingPartial(bool staleNamesAllowed) {
    for (const std::string& name : namesIn(dir_ / "docs")) {
      if (name == "a.docx" || name == "a_images") continue;
      EXPECT_TRUE(staleNamesAllowed && name.starts_with(".a.docx.tmp-")) << "left in docs: " << name;
    }
    for (const std::string& name : namesIn(cache())) {
      if (name.ends_with(".png") && name.size() == 44) {
        EXPECT_EQ(docxtest::readFile(cache() / name), picture_) << "a cache entry is a whole picture";
        continue;
      }
      EXPECT_TRUE(staleNamesAllowed && name.find(".tmp-") != std::string::npos) << "left in cache: " << name;
    }
  }

  std::string picture_;
  TempDir dir_;
  testnet::TestServer server_;
};

TEST_F(InterruptionTest, KilledAnywhereTheOutputIsWholeAndNothingIsLeft) {
  const std::vector<std::string> args{"-in", "a.docx", "-retry", "1", "-threads", "1"};
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(waitFor(startImgfill(dir_.path(), args)), 0);
  const auto fullRun = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::string previous = docxtest::readFile(output());
  ASSERT_TRUE(docx::verifyDocument(output()));

  std::mt19937 random(20240613);
  const int signals[] = {SIGINT, SIGTERM, SIGKILL};
  // Only a SIGKILL that falls between naming a file and renaming it can
  // leave a name behind, until a later run clears it.
  bool staleAllowed = false;
  for (int round = 0; round < 9; ++round) {
    const int signalNumber = signals[round % 3];
    SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(signalNumber));
    // A fresh download every other round; the rest stop a save.
    if (round % 2 == 0) fs::remove_all(cache());
    const auto delay = std::chrono::milliseconds(static_cast<long>(random()) % (fullRun.count() + 1));
    const pid_t pid = startImgfill(dir_.path(), args);
    std::this_thread::sleep_for(delay);
    ::kill(pid, signalNumber);
    const int status = waitFor(pid);

    if (signalNumber == SIGKILL) staleAllowed = true;
    if (WIFSIGNALED(status)) {
      // Ended by the signal itself, after cleaning up: the shell shows 130
      // for Ctrl-C and 143 for SIGTERM.
      EXPECT_EQ(WTERMSIG(status), signalNumber);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // finished first
      staleAllowed = false;
    }
    const std::string now = docxtest::readFile(output());
    if (now != previous) {
      // Only a run that got as far as putting its file in place changes it,
      // and then with a whole document.
      EXPECT_TRUE(docx::verifyDocument(output())) << "a partial output";
      previous = now;
    }
    expectNothingPartial(staleAllowed);
  }

  // A complete run clears whatever a SIGKILL left.
  ASSERT_EQ(waitFor(startImgfill(dir_.path(), args)), 0);
  expectNothingPartial(/*staleNamesAllowed=*/false);
  EXPECT_EQ(namesIn(cache()).size(), 1u);
}

// Leftovers of interrupted runs, of this version and of earlier ones, are
// cleared by the next run; a live run's temporaries are not touched.
TEST_F(InterruptionTest, StaleTemporariesAreClearedByTheNextRun) {
  const pid_t ended = startImgfill(dir_.path(), {"-version-that-does-not-exist"});
  waitFor(ended);
  const std::string endedTag = std::to_string(ended) + "-0123456789abcdef";
  const std::string liveTag = std::to_string(::getpid()) + "-fedcba9876543210";
  const std::string hash(40, 'a');
  fs::create_directories(cache());
  const std::vector<fs::path> stale{dir_ / "docs" / ".a.docx.tmp-4242424242", dir_ / "docs" / (".a.docx.tmp-" + endedTag),
                                    cache() / (hash + "_tmp"), cache() / (hash + ".tmp-" + endedTag)};
  const std::vector<fs::path> kept{dir_ / "docs" / (".a.docx.tmp-" + liveTag), cache() / (hash + ".tmp-" + liveTag),
                                   dir_ / "docs" / ".b.docx.tmp-1", cache() / "notes.txt"};
  for (const auto& path : stale) docxtest::writeFile(path, "partial");
  for (const auto& path : kept) docxtest::writeFile(path, "not ours to remove");

  ASSERT_EQ(waitFor(startImgfill(dir_.path(), {"-in", "a.docx", "-retry", "1"})), 0);
  for (const auto& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
}  // namespace imgfill
