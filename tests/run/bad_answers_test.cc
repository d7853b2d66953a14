// Answers that are no whole picture, seen from outside: the built tool
// reports them in the run that meets them and keeps none of them in the
// image cache, so the next run asks the server again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/net/raw_server.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::TempDir;

std::set<std::string> cachedNames(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(BadAnswers, NeitherACutPictureNorAPageIsCachedAndTheNextRunAsksAgain) {
  TempDir dir;
  const std::string png = docxtest::pngBytes(4, 2);
  testnet::TestServer server;
  server.route("/page.png", testnet::okReply("<html><body>sign in first</body></html>", "text/html"));
  server.route("/good.png", testnet::okReply(png, "image/png"));
  testnet::RawServer raw;
  raw.route("/cut.png", testnet::closeDelimited("image/png", png.substr(0, png.size() - 12)));
  const std::string page = server.url("/page.png");
  const std::string good = server.url("/good.png");
  const std::string cut = raw.url("/cut.png");

  std::string body;
  for (const std::string& link : {page, cut, good}) body += docxtest::textParagraph("[图:" + link + "]");
  docxtest::DocxBuilder().body(body).writeTo(dir / "doc.docx");

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const proctest::ChildResult result =
        proctest::runImgfill({"-retry", "2", "-in", "doc.docx"}, dir.path(), proctest::directEnvironment());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out,
              "Image download queue: 3\n成功下载的图片数量/总数量：2/3\n输出文件相对路径：docs/doc.docx\n");
    // The page fails where it is placed, naming the cached file, as it
    // always did; the cut picture fails its download.
    EXPECT_NE(result.err.find("图片下载失败：" + cut + " (image cut short: png without its IEND chunk)\n"),
              std::string::npos)
        << result.err;
    const std::string placed = "图片写入失败：" + page + " (load image metadata docs/doc_images/";
    const std::size_t at = result.err.find(placed);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string line = result.err.substr(at, result.err.find('\n', at) - at);
    EXPECT_TRUE(line.ends_with(".png: image: unknown format)")) << line;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;

    const std::set<std::string> cached = cachedNames(dir / "docs" / "doc_images");
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(docxtest::readFile(dir / "docs" / "doc_images" / *cached.begin()), png);
    EXPECT_EQ(server.requestCount("/page.png"), static_cast<std::size_t>(run));
    EXPECT_EQ(raw.requestCount("/cut.png"), static_cast<std::size_t>(2 * run));
    EXPECT_EQ(server.requestCount("/good.png"), 1u);
  }
}

// A picture that cannot be placed is reported after the failed downloads,
// as its placing comes after them, also when its paragraph was rewritten
// while a later download was still under way (here one answered late).
TEST(BadAnswers, APictureNotPlacedIsReportedAfterTheFailedDownloads) {
  TempDir dir;
  testnet::TestServer server;
  server.route("/page.png", testnet::okReply("<html><body>sign in first</body></html>", "text/html"));
  testnet::Reply late = testnet::statusReply(404);
  late.delay = std::chrono::milliseconds(300);
  server.route("/late.png", late);
  server.route("/good.png", testnet::okReply(docxtest::pngBytes(4, 2), "image/png"));
  const std::string page = server.url("/page.png");
  const std::string lateLink = server.url("/late.png");
  std::string body = docxtest::textParagraph("[图:" + page + "]");
  for (int i = 0; i < 5; ++i) body += docxtest::textParagraph("[图:" + server.url("/good.png") + "] text");
  body += docxtest::textParagraph("[图:" + lateLink + "]");
  docxtest::DocxBuilder().body(body).writeTo(dir / "doc.docx");

  const proctest::ChildResult result =
      proctest::runImgfill({"-threads", "2", "-in", "doc.docx"}, dir.path(), proctest::directEnvironment());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string failed = "图片下载失败：" + lateLink + " (unexpected status 404)\n";
  ASSERT_TRUE(result.err.starts_with(failed)) << result.err;
  const std::string placed = "图片写入失败：" + page + " (load image metadata docs/doc_images/";
  EXPECT_EQ(result.err.find(placed), failed.size()) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
}

}  // namespace
}  // namespace imgfill
