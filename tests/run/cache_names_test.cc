// A download whose cache file cannot take its name, seen from outside: the
// picture is made from the download as soon as it is in, but the document
// gets it only once the file is named, so a name refused fails the link as
// a failed download, with and without -convert, and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_lines.h"
#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::TempDir;

// A docs folder, relative to the working directory, whose path leaves room
// for the document's name but not for a cache file's (40 hex digits and an
// extension, in "doc_images"): no file system names a path that long.
std::string docsWithoutRoomForCacheFiles() {
  std::string folder = "docs";
  const std::string element(200, 'd');
  while (folder.size() + 1 + element.size() < 4030) folder += "/" + element;
  folder += "/" + std::string(4050 - folder.size() - 1, 'e');
  return folder;
}

// A BMP of 2 x 2 pixels, 24 bits each: -convert makes a PNG of it.
std::string smallBmp() {
  auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  const std::string pixels(16, '\x40');  // two rows of 6 bytes, each padded to 8
  return "BM" + le(54 + 16, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) + le(1, 2) + le(24, 2) +
         le(0, 4) + le(16, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + pixels;
}

TEST(CacheNames, APictureWhoseFileIsRefusedItsNameFailsItsLink) {
  testnet::TestServer server;
  server.route("/a.png", testnet::okReply(docxtest::pngBytes(4, 2), "image/png"));
  server.route("/b.bmp", testnet::okReply(smallBmp(), "image/bmp"));
  const std::vector<std::string> links = {server.url("/a.png"), server.url("/b.bmp")};
  for (const bool convert : {false, true}) {
    SCOPED_TRACE(convert ? "-convert" : "as obtained");
    TempDir dir;
    const std::string docs = docsWithoutRoomForCacheFiles();
    fs::create_directories(dir / docs);
    std::string body;
    for (const std::string& link : links) body += docxtest::textParagraph("Picture " + placeholder(link) + " here.");
    docxtest::DocxBuilder().body(body).writeTo(dir / "doc.docx");
    std::vector<std::string> args = {"-retry", "1", "-in", "doc.docx", "-docs", docs};
    if (convert) args.push_back("-convert");

    const proctest::ChildResult result = proctest::runImgfill(args, dir.path(), proctest::directEnvironment());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, filledLines(2, 0, docs + "/doc.docx"));
    std::istringstream lines(result.err);
    for (const std::string& link : links) {  // in byte order of the links
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << result.err;
      const std::string begin = "图片下载失败：" + link + " (put " + docs + "/doc_images/";
      const std::string end = fs::path(link).extension().string() + " in place: file name too long)";
      EXPECT_TRUE(line.starts_with(begin) && line.ends_with(end)) << line;
    }
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_TRUE(fs::is_empty(dir / docs / "doc_images"));
    EXPECT_TRUE(fs::is_regular_file(dir / docs / "doc.docx"));
  }
}

}  // namespace
}  // namespace imgfill
