// The bundled example as the demo runs it: the example picture server
// script stands in for the picture host (reached as the HTTP proxy), the
// built tool fills a copy of the example report.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_helpers.h"
#include "support/docx/fixture.h"
#include "support/process/run_process.h"

namespace imgfill::e2e {
namespace {

using docxtest::TempDir;

const fs::path kSourceDir = IMGFILL_SOURCE_DIR;

const std::string kMissingLine =
    "图片下载失败：http://pictures.example.com/missing.png (unexpected status 404)\n";

// A copy of the example report in a fresh folder, and the demo's picture
// server running for it.
class DemoFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(kSourceDir / "examples" / "report.docx", dir_ / "report.docx");
    ASSERT_TRUE(server_.started());
    port_ = awaitFile(portFile_);
    ASSERT_FALSE(port_.empty()) << "the demo server never wrote its port";
  }

  proctest::ChildResult run(const std::vector<std::string>& args) {
    return proctest::runImgfill(args, dir_.path(), proxiedEnvironment("http://127.0.0.1:" + port_, std::nullopt));
  }

  TempDir dir_;
  fs::path portFile_ = dir_ / "server-port";
  BackgroundProcess server_{{"python3", (kSourceDir / "scripts" / "demo-server.py").string(),
                             (kSourceDir / "examples" / "pictures").string(), portFile_.string()}};
  std::string port_;
};

TEST_F(DemoFlow, TheExampleReportFillsFromTheDemoServer) {
  auto result = run({"-in", "report.docx"});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Image download queue: 5\n"
                        "成功下载的图片数量/总数量：4/5\n"
                        "输出文件相对路径：docs/report.docx\n");
  EXPECT_EQ(result.err, kMissingLine);

  const fs::path out = dir_ / "docs" / "report.docx";
  ASSERT_TRUE(fs::exists(out));
  std::string xml = docxtest::readEntry(out, "word/document.xml");
  EXPECT_EQ(countOf(xml, "<wp:inline"), 5u);  // the chart stands twice
  EXPECT_EQ(xml.find("[图:"), std::string::npos);
  // The example document itself stays as it was.
  EXPECT_EQ(docxtest::readFile(dir_ / "report.docx"), docxtest::readFile(kSourceDir / "examples" / "report.docx"));
}

// The same with the failed placeholder kept as text and an output path of
// the user's choosing.
TEST_F(DemoFlow, KeepsTheFailedPlaceholderWhenAsked) {
  auto result = run({"-in", "report.docx", "-keep-placeholder", "-out", "kept.docx"});
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(5, 4, "kept.docx"));
  EXPECT_EQ(result.err, kMissingLine);
  std::string xml = docxtest::readEntry(dir_ / "kept.docx", "word/document.xml");
  EXPECT_EQ(countOf(xml, "<wp:inline"), 5u);
  EXPECT_EQ(countOf(xml, "[图:"), 1u);
  EXPECT_NE(xml.find("[图:http://pictures.example.com/missing.png]"), std::string::npos);
}

}  // namespace
}  // namespace imgfill::e2e
