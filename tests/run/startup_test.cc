// What a run costs before it does anything: the HTTP library (and the TLS
// stack it pulls in) is loaded only when a picture has to be downloaded,
// and no run loads a ZIP library or a crypto library (packages are read and
// written by our own code).
// The dynamic loader reports every object it loads (LD_DEBUG=files, into a
// file of its own so that the tool's output stays as it is); a run that
// downloads proves the report would show the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

#if defined(__linux__) && defined(__GLIBC__)

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::DocxBuilder;
using docxtest::TempDir;
using proctest::ChildResult;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work_);
    fs::create_directories(reports_);
    server_.route("/pic.png", testnet::okReply(docxtest::pngBytes(40, 30), "image/png"));
  }

  // Runs the tool in the work folder and returns every object the loader
  // loaded for it, as the loader reported them.
  std::string loadedObjects(const std::vector<std::string>& args, ChildResult* result) {
    fs::remove_all(reports_);
    fs::create_directories(reports_);
    std::map<std::string, std::optional<std::string>> env{
        {"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", (reports_ / "ld").string()}};
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env[name] = std::nullopt;
    }
    *result = proctest::runImgfill(args, work_, env);
    std::string reports;
    for (const auto& file : fs::directory_iterator(reports_)) {
      reports += docxtest::readFile(file.path());
    }
    return reports;
  }

  static bool mentionsCurl(const std::string& reports) {
    return reports.find("libcurl") != std::string::npos;
  }
  static bool mentionsZipOrCrypto(const std::string& reports) {
    return reports.find("libzip") != std::string::npos || reports.find("libcrypto") != std::string::npos;
  }

  TempDir dir_;
  fs::path work_ = dir_.path() / "work";
  fs::path reports_ = dir_.path() / "loader";
  testnet::TestServer server_;
};

TEST_F(StartupTest, LibrariesAreLoadedOnlyByTheRunsThatNeedThem) {
  DocxBuilder()
      .body(docxtest::textParagraph("[图:" + server_.url("/pic.png") + "]"))
      .writeTo(work_ / "a.docx");
  DocxBuilder().body(docxtest::textParagraph("no placeholder")).writeTo(work_ / "plain.docx");

  ChildResult result;
  // Cold: the picture is downloaded, so the library is there, and the
  // reports are seen to name it.
  std::string reports = loadedObjects({"-in", "a.docx"}, &result);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  ASSERT_FALSE(reports.empty()) << "the loader wrote no report";
  EXPECT_TRUE(mentionsCurl(reports));
  const std::string firstOutput = docxtest::readEntry(work_ / "docs" / "a.docx", "word/document.xml");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitStatus;
  };
  const Case cases[] = {
      {"warm cache", {"-in", "a.docx"}, 0},
      {"no placeholder", {"-in", "plain.docx"}, 0},
      {"help", {"-h"}, 0},
      {"version", {"-version"}, 0},
      {"bad command line", {"-no-such-option"}, 2},
  };
  for (const Case& c : cases) {
    reports = loadedObjects(c.args, &result);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what << ": " << result.err;
    EXPECT_FALSE(reports.empty()) << c.what;
    EXPECT_FALSE(mentionsCurl(reports)) << c.what;
    EXPECT_FALSE(mentionsZipOrCrypto(reports)) << c.what;
  }
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(docxtest::readEntry(work_ / "docs" / "a.docx", "word/document.xml"), firstOutput);
}

}  // namespace
}  // namespace imgfill

#endif
