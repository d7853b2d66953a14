// The bundled example as the demo runs it: the example picture server
// script stands in for the picture host (reached as the HTTP proxy), the
// built tool fills a copy of the example report.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e_helpers.h"
#include "support/docx/fixture.h"
#include "support/process/run_process.h"

namespace imgfill::e2e {
namespace {

using docxtest::TempDir;

const fs::path kSourceDir = IMGFILL_SOURCE_DIR;

TEST(DemoFlow, TheExampleReportFillsFromTheDemoServer) {
  TempDir dir;
  fs::copy_file(kSourceDir / "examples" / "report.docx", dir / "report.docx");
  const fs::path portFile = dir / "server-port";
  BackgroundProcess server({"python3", (kSourceDir / "scripts" / "demo-server.py").string(),
                            (kSourceDir / "examples" / "pictures").string(), portFile.string()});
  ASSERT_TRUE(server.started());
  std::string port = awaitFile(portFile);
  ASSERT_FALSE(port.empty()) << "the demo server never wrote its port";

  auto result = proctest::runImgfill({"-in", "report.docx"}, dir.path(),
                                     proxiedEnvironment("http://127.0.0.1:" + port, std::nullopt));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Image download queue: 5\n"
                        "成功下载的图片数量/总数量：4/5\n"
                        "输出文件相对路径：docs/report.docx\n");
  EXPECT_EQ(result.err, "图片下载失败：http://pictures.example.com/missing.png (unexpected status 404)\n");

  const fs::path out = dir / "docs" / "report.docx";
  ASSERT_TRUE(fs::exists(out));
  std::string xml = docxtest::readEntry(out, "word/document.xml");
  EXPECT_EQ(countOf(xml, "<wp:inline"), 5u);  // the chart stands twice
  EXPECT_EQ(xml.find("[图:"), std::string::npos);
  // The example document itself stays as it was.
  EXPECT_EQ(docxtest::readFile(dir / "report.docx"), docxtest::readFile(kSourceDir / "examples" / "report.docx"));
}

}  // namespace
}  // namespace imgfill::e2e
