// The download progress line: its text, when it is redrawn, and how the
// built tool shows it on a real pseudo-terminal while it never reaches
// output that is not a terminal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "run/progress_line.h"
#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

extern char** environ;

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the text ---------------------------------------------------------------

TEST(FormatSpeedTest, Table) {
  struct Case {
    double rate;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B/s"},
      {-5, "0 B/s"},
      {std::numeric_limits<double>::quiet_NaN(), "0 B/s"},
      {std::numeric_limits<double>::infinity(), "0 B/s"},
      {0.4, "0 B/s"},
      {1, "1 B/s"},
      {980, "980 B/s"},
      {1023.4, "1023 B/s"},
      {1023.6, "1.0 KB/s"},  // rounds to 1024: the next unit
      {1024, "1.0 KB/s"},
      {1536, "1.5 KB/s"},
      {9.94 * 1024, "9.9 KB/s"},
      {9.96 * 1024, "10 KB/s"},  // would print "10.0": whole numbers from 10 on
      {12.4 * 1024, "12 KB/s"},
      {1023 * 1024.0, "1023 KB/s"},
      {1.3 * 1024 * 1024, "1.3 MB/s"},
      {250.0 * 1024 * 1024, "250 MB/s"},
      {2.0 * 1024 * 1024 * 1024, "2.0 GB/s"},
      {5000.0 * 1024 * 1024 * 1024 * 1024, "5000 TB/s"},  // no larger unit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatSpeed(c.rate), c.text) << c.rate;
  }
}

TEST(FormatProgressLineTest, Table) {
  struct Case {
    DownloadProgress progress;
    std::optional<double> rate;
    const char* text;
  };
  const Case cases[] = {
      {{40, 0, 0, 0}, std::nullopt, "下载图片 0/40"},
      {{40, 11, 1, 0}, 1.3 * 1024 * 1024, "下载图片 12/40，失败 1，1.3 MB/s"},
      {{40, 12, 0, 0}, 1.3 * 1024 * 1024, "下载图片 12/40，1.3 MB/s"},
      {{3, 0, 3, 0}, 0.0, "下载图片 3/3，失败 3，0 B/s"},
      {{3, 1, 2, 0}, std::nullopt, "下载图片 3/3，失败 2"},
      {{1000000, 999999, 1, 0}, 512.0, "下载图片 1000000/1000000，失败 1，512 B/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatProgressLine(c.progress, c.rate), c.text) << c.text;
  }
}

// ---- redraws and speed, on a clock the test moves ------------------------------

DownloadProgress progressOf(std::size_t total, std::size_t ok, std::size_t failed,
                            std::uint64_t bytes) {
  return {total, ok, failed, bytes};
}

TEST(ProgressMeterTest, RedrawsAtMostEveryIntervalButAlwaysTheFinalState) {
  const auto t0 = ProgressMeter::Clock::time_point{} + 1h;
  ProgressMeter meter(4, t0);
  EXPECT_EQ(meter.initialText(), "下载图片 0/4");

  // The first update draws; one within the interval after it does not.
  EXPECT_EQ(meter.update(progressOf(4, 1, 0, 1024), t0 + 1s), "下载图片 1/4，1.0 KB/s");
  EXPECT_EQ(meter.update(progressOf(4, 2, 0, 2048), t0 + 1s + 99ms), std::nullopt);
  // Once the interval has passed it draws again, with everything so far.
  EXPECT_EQ(meter.update(progressOf(4, 2, 1, 2048), t0 + 1s + 100ms), "下载图片 3/4，失败 1，1.8 KB/s");
  // The final state is drawn however soon it comes.
  EXPECT_EQ(meter.update(progressOf(4, 3, 1, 4096), t0 + 1s + 101ms), "下载图片 4/4，失败 1，3.6 KB/s");
}

TEST(ProgressMeterTest, SpeedFollowsTheLastSecondsNotTheWholeRun) {
  const auto t0 = ProgressMeter::Clock::time_point{} + 1h;
  ProgressMeter meter(100, t0);
  EXPECT_EQ(meter.bytesPerSecond(), std::nullopt);  // no time has passed yet

  // 10 KB per second for ten seconds...
  std::uint64_t bytes = 0;
  for (int s = 1; s <= 10; ++s) {
    bytes += 10 * 1024;
    (void)meter.update(progressOf(100, static_cast<std::size_t>(s), 0, bytes), t0 + s * 1s);
  }
  ASSERT_TRUE(meter.bytesPerSecond());
  EXPECT_DOUBLE_EQ(*meter.bytesPerSecond(), 10 * 1024);

  // ...then 1 MB per second: within the window the old rate is forgotten.
  for (int s = 11; s <= 14; ++s) {
    bytes += 1024 * 1024;
    (void)meter.update(progressOf(100, static_cast<std::size_t>(s), 0, bytes), t0 + s * 1s);
  }
  ASSERT_TRUE(meter.bytesPerSecond());
  EXPECT_DOUBLE_EQ(*meter.bytesPerSecond(), 1024 * 1024);
  bytes += 1024 * 1024;
  EXPECT_EQ(meter.update(progressOf(100, 15, 0, bytes), t0 + 15s), "下载图片 15/100，1.0 MB/s");

  // After a long pause the speed is that of the pause, not of before it.
  EXPECT_EQ(meter.update(progressOf(100, 16, 0, bytes + 1024), t0 + 25s), "下载图片 16/100，102 B/s");
}

TEST(ProgressMeterTest, SpeedWithoutElapsedTimeIsUnknown) {
  const auto t0 = ProgressMeter::Clock::time_point{} + 1h;
  ProgressMeter meter(2, t0);
  // Everything finished at the very instant it started (e.g. all cached).
  EXPECT_EQ(meter.update(progressOf(2, 1, 0, 500), t0), "下载图片 1/2");
  EXPECT_EQ(meter.update(progressOf(2, 2, 0, 900), t0), "下载图片 2/2");
}

// ---- the built tool on a pseudo-terminal -------------------------------------------

struct TerminalRun {
  int exitStatus = -1;
  std::string terminal;  // everything the child wrote to the terminal
  std::string out;       // standard output, when it was a pipe
  bool timedOut = false;
};

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "onTerminal: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

// Runs `run` with standard error on a new pseudo-terminal (raw, so that the
// bytes arrive as written, `columns` wide) and standard output on the same
// terminal or on a pipe; collects what both receive until the child ends.
TerminalRun onTerminal(unsigned short columns, bool stdoutOnTerminal, proctest::ChildRun run) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) die("posix_openpt");
  const std::string slaveName = ::ptsname(master);
  const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) die("open pty");
  termios mode{};
  if (::tcgetattr(slave, &mode) != 0) die("tcgetattr");
  ::cfmakeraw(&mode);
  if (::tcsetattr(slave, TCSANOW, &mode) != 0) die("tcsetattr");
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 30;
  if (::ioctl(slave, TIOCSWINSZ, &size) != 0) die("TIOCSWINSZ");

  run.stderrFd = slave;
  if (stdoutOnTerminal) run.stdoutFd = slave;
  run.collectFd = master;
  const proctest::ChildResult result = proctest::runChild(run);
  return {result.exitStatus, result.collected, result.out, result.timedOut};
}

// Runs `child` in a forked process on a terminal (see above). `child` must
// not return, and may only make async-signal-safe calls when the test runs
// other threads.
TerminalRun onTerminal(unsigned short columns, bool stdoutOnTerminal, std::function<void()> child) {
  proctest::ChildRun run;
  run.inChild = std::move(child);
  return onTerminal(columns, stdoutOnTerminal, std::move(run));
}

// The built tool with `args` in `workingDir`, on a terminal 100 columns wide.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const fs::path& workingDir,
                          bool stdoutOnTerminal) {
  proctest::ChildRun run;
  run.program = IMGFILL_EXE;
  run.args = args;
  run.workingDir = workingDir;
  // Straight to the loopback server, whatever proxy this machine has.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (entry.find("proxy=") != std::string::npos || entry.find("PROXY=") != std::string::npos) {
      run.env[name] = std::nullopt;
    }
  }
  return onTerminal(100, stdoutOnTerminal, std::move(run));
}

// What a person sees on a terminal after `bytes`: finished lines and the
// line under the cursor. Knows "\r", "\n" and "ESC [ K" (erase to the end of
// the line); any other escape sequence fails the test. Cells hold one code
// point each, which is all overwriting from column 0 needs.
struct Screen {
  std::vector<std::string> lines;
  std::string current;
};

Screen emulate(const std::string& bytes) {
  Screen screen;
  std::vector<std::string> cells;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      cursor = 0;
      ++i;
    } else if (c == '\n') {
      std::string line;
      for (const std::string& cell : cells) line += cell;
      screen.lines.push_back(line);
      cells.clear();
      cursor = 0;
      ++i;
    } else if (c == 0x1b) {
      if (bytes.compare(i, 3, "\x1b[K") != 0) {
        ADD_FAILURE() << "unexpected escape sequence at byte " << i;
        return screen;
      }
      cells.resize(std::min(cells.size(), cursor));
      i += 3;
    } else {
      std::size_t len = 1;
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      const std::string cell = bytes.substr(i, len);
      if (cursor < cells.size()) cells[cursor] = cell;
      else cells.push_back(cell);
      ++cursor;
      i += len;
    }
  }
  for (const std::string& cell : cells) screen.current += cell;
  return screen;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  EXPECT_EQ(start, text.size()) << "unfinished last line";
  return lines;
}

// ---- the status line of the console, in a child on a terminal ------------------

// These run the console in a forked child of this single-threaded test.
TEST(StatusLineTest, LinesOfBothStreamsEraseItAndItComesBackBelowThem) {
  for (const bool stdoutOnTerminal : {true, false}) {
    const TerminalRun run = onTerminal(100, stdoutOnTerminal, [] {
      showStatusLine("working 1");
      showStatusLine("working 2");
      writeStdout("out line\n");
      writeStderr("err line\n");
      clearStatusLine();
      clearStatusLine();  // nothing shown: writes nothing
      writeStderr("after\n");
      _exit(0);
    });
    ASSERT_EQ(run.exitStatus, 0);
    const std::string outBytes = stdoutOnTerminal ? "out line\n" : "";
    EXPECT_EQ(run.terminal, "\rworking 1\r\x1b[K\rworking 2\r\x1b[K" + outBytes +
                                "\rworking 2\r\x1b[Kerr line\n\rworking 2\r\x1b[Kafter\n")
        << stdoutOnTerminal;
    EXPECT_EQ(run.out, stdoutOnTerminal ? "" : "out line\n");
    if (stdoutOnTerminal) {
      const Screen screen = emulate(run.terminal);
      EXPECT_EQ(screen.lines, (std::vector<std::string>{"out line", "err line", "after"}));
      EXPECT_EQ(screen.current, "");
    }
  }
}

TEST(StatusLineTest, PartialLineIsNotFollowedByTheStatusLine) {
  const TerminalRun run = onTerminal(100, true, [] {
    showStatusLine("working");
    writeStdout("no line feed yet");
    writeStdout(" ... done\n");
    _exit(0);
  });
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.terminal, "\rworking\r\x1b[Kno line feed yet ... done\n");
}

TEST(StatusLineTest, CutToTheTerminalWidthLeavingTheLastColumnFree) {
  struct Case {
    unsigned short columns;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {20, "下载图片 12/40，失败 1，1.3 MB/s", "下载图片 12/40，失"},  // 18 columns: 败 would make 20
      {21, "下载图片 12/40，失败 1，1.3 MB/s", "下载图片 12/40，失败"},
      {10, "abcdefghijkl", "abcdefghi"},
      {10, "abcdefghi", "abcdefghi"},
      {3, "图片", "图"},
      {2, "图片", ""},  // not even one wide character fits
      {100, "下载图片 12/40，失败 1，1.3 MB/s", "下载图片 12/40，失败 1，1.3 MB/s"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const TerminalRun run = onTerminal(c.columns, true, [&text] {
      showStatusLine(text);
      _exit(0);
    });
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.terminal, c.shown.empty() ? "" : "\r" + c.shown) << c.columns << " " << c.text;
  }
}

TEST(StatusLineTest, NothingWhenStandardErrorIsNoTerminal) {
  int errPipe[2];
  ASSERT_EQ(::pipe(errPipe), 0);
  const TerminalRun run = onTerminal(100, false, [&errPipe] {
    if (::dup2(errPipe[1], 2) < 0) _exit(126);
    if (stderrIsTerminal()) _exit(3);
    showStatusLine("working");
    writeStdout("out\n");
    writeStderr("err\n");
    clearStatusLine();
    _exit(0);
  });
  ::close(errPipe[1]);
  std::string err;
  char buffer[256];
  for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(errPipe[0]);
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(err, "err\n");
  EXPECT_EQ(run.terminal, "");
}

class ProgressOnTerminalTest : public ::testing::Test {
 protected:
  static constexpr int kPictures = 6;

  void SetUp() override {
    // Slow enough that the line has time to change while the pictures come.
    for (int i = 0; i < kPictures; ++i) {
      testnet::Reply reply = testnet::okReply(docxtest::pngBytes(30 + i, 20), "image/png");
      reply.delay = 150ms;
      server_.route("/p" + std::to_string(i) + ".png", reply);
    }
    std::string body;
    for (int i = 0; i < kPictures; ++i) {
      body += docxtest::textParagraph("[图:" + server_.url("/p" + std::to_string(i) + ".png") + "]");
    }
    body += docxtest::textParagraph("[图:" + missingLink() + "]");
    docxtest::DocxBuilder().body(body).writeTo(dir_ / "a.docx");
  }

  std::string missingLink() const { return server_.url("/missing.png"); }

  // The tool's own lines, the same whatever the terminal.
  std::vector<std::string> expectedOut() const {
    const std::string total = std::to_string(kPictures + 1);
    return {"Image download queue: " + total,
            "成功下载的图片数量/总数量：" + std::to_string(kPictures) + "/" + total,
            "输出文件相对路径：docs/a.docx"};
  }
  std::string expectedErr() const { return "图片下载失败：" + missingLink() + " (unexpected status 404)"; }

  const std::vector<std::string> args_{"-in", "a.docx", "-retry", "1", "-threads", "2"};
  docxtest::TempDir dir_;
  testnet::TestServer server_;
};

// The whole drawing of one progress run: the first state, the final one and
// the erasing, in that order.
void expectProgressDrawn(const std::string& terminal, int total) {
  const std::string all = std::to_string(total);
  const std::size_t first = terminal.find("\r下载图片 0/" + all);
  const std::size_t last = terminal.find("\r下载图片 " + all + "/" + all + "，失败 1");
  ASSERT_NE(first, std::string::npos) << terminal;
  ASSERT_NE(last, std::string::npos) << terminal;
  EXPECT_LT(first, last);
  EXPECT_NE(terminal.find("\r\x1b[K", last), std::string::npos) << terminal;
}

TEST_F(ProgressOnTerminalTest, LineIsDrawnInPlaceAndGoneBeforeTheReportLines) {
  const TerminalRun run = runOnTerminal(args_, dir_.path(), /*stdoutOnTerminal=*/true);
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  expectProgressDrawn(run.terminal, kPictures + 1);

  // What stays on the screen is exactly the tool's lines, none of them
  // mixed with the progress line, and the line itself is gone.
  const Screen screen = emulate(run.terminal);
  std::vector<std::string> expected = expectedOut();
  expected.insert(expected.begin() + 1, expectedErr());
  EXPECT_EQ(screen.lines, expected) << run.terminal;
  EXPECT_EQ(screen.current, "");
  // Every report line starts at column 0 of a clean line: the progress line
  // was erased before it, not just overwritten.
  for (const std::string& line : expected) {
    const std::size_t at = run.terminal.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string before = run.terminal.substr(0, at);
    EXPECT_TRUE(before.empty() || before.back() == '\n' || before.ends_with("\r\x1b[K")) << line;
  }
  EXPECT_EQ(server_.requestCount(), static_cast<std::size_t>(kPictures + 1));
}

TEST_F(ProgressOnTerminalTest, StandardOutputOnAPipeStaysExact) {
  const TerminalRun run = runOnTerminal(args_, dir_.path(), /*stdoutOnTerminal=*/false);
  ASSERT_FALSE(run.timedOut);
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  EXPECT_EQ(splitLines(run.out), expectedOut());
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);

  expectProgressDrawn(run.terminal, kPictures + 1);
  const Screen screen = emulate(run.terminal);
  EXPECT_EQ(screen.lines, std::vector<std::string>{expectedErr()}) << run.terminal;
  EXPECT_EQ(screen.current, "");
}

TEST_F(ProgressOnTerminalTest, CachedPicturesStillEndWithTheLineErased) {
  ASSERT_EQ(runOnTerminal(args_, dir_.path(), true).exitStatus, 0);
  server_.resetCounters();
  // Everything but the missing picture now comes from the cache at once.
  const TerminalRun run = runOnTerminal(args_, dir_.path(), true);
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  EXPECT_EQ(server_.requestCount(), 1u);
  expectProgressDrawn(run.terminal, kPictures + 1);
  const Screen screen = emulate(run.terminal);
  EXPECT_EQ(screen.lines.size(), 4u) << run.terminal;
  EXPECT_EQ(screen.current, "");
}

TEST_F(ProgressOnTerminalTest, NoTerminalNoProgress) {
  std::map<std::string, std::optional<std::string>> env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env[name] = std::nullopt;
  }
  const proctest::ChildResult result = proctest::runImgfill(args_, dir_.path(), env);
  ASSERT_FALSE(result.timedOut);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Byte for byte the tool's lines: no "\r", no escape, no progress text.
  std::string out;
  for (const std::string& line : expectedOut()) out += line + "\n";
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, expectedErr() + "\n");
}

TEST_F(ProgressOnTerminalTest, DocumentWithoutDownloadsShowsNoLine) {
  // A link that cannot even become a download request: nothing to download.
  docxtest::DocxBuilder()
      .body(docxtest::textParagraph("[图:mailto:nobody@example.com]"))
      .writeTo(dir_ / "b.docx");
  const TerminalRun run = runOnTerminal({"-in", "b.docx", "-retry", "1"}, dir_.path(), true);
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  EXPECT_EQ(run.terminal.find("下载图片"), std::string::npos) << run.terminal;
  EXPECT_EQ(run.terminal.find('\r'), std::string::npos) << run.terminal;
  EXPECT_EQ(emulate(run.terminal).lines.size(), 4u) << run.terminal;
}

// A link holding terminal controls (ESC "[2J" clears the screen; U+009B is
// the one-character form of ESC "[") reaches the terminal escaped, and a
// pipe byte for byte.
TEST(TerminalTextTest, ControlsFromTheDocumentAreShownEscapedOnlyOnATerminal) {
  docxtest::TempDir dir;
  testnet::TestServer server;
  const std::string link = server.url("/gone") + "\x1b[2J\xc2\x9b" "31m";
  docxtest::DocxBuilder().body(docxtest::textParagraph("[图:" + link + "]")).writeTo(dir / "a.docx");
  const std::vector<std::string> args{"-in", "a.docx", "-retry", "1"};

  const TerminalRun onTerm = runOnTerminal(args, dir.path(), /*stdoutOnTerminal=*/false);
  ASSERT_EQ(onTerm.exitStatus, 0) << onTerm.terminal;
  const std::string shown = server.url("/gone") + "\\u001b[2J\\u009b31m";
  const Screen screen = emulate(onTerm.terminal);  // fails on any escape sequence but its own
  ASSERT_EQ(screen.lines.size(), 1u) << onTerm.terminal;
  EXPECT_EQ(screen.lines[0].rfind("图片下载失败：" + shown + " (", 0), 0u) << screen.lines[0];
  EXPECT_EQ(onTerm.terminal.find("\xc2\x9b"), std::string::npos);

  std::map<std::string, std::optional<std::string>> env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env[name] = std::nullopt;
  }
  const proctest::ChildResult piped = proctest::runImgfill(args, dir.path(), env);
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.err.rfind("图片下载失败：" + link + " (", 0), 0u) << piped.err;
}

}  // namespace
}  // namespace imgfill
