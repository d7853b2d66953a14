// -pictures DIR seen from outside: the built tool fills documents whose
// links name files of a pictures folder, beside downloaded ones. A table of
// links and what becomes of each; a watcher on everything outside the
// folder (a FIFO among it, which would hold a reader that opened it) proves
// that none of it was opened.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "run/run_lines.h"
#include "support/docx/fixture.h"
#include "support/files/open_watcher.h"
#include "support/net/test_server.h"
#include "support/pictures/pillow_pictures.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::DocxBuilder;
using docxtest::TempDir;
using proctest::ChildResult;

// "file://" and the absolute path, each byte that is not an unreserved
// character or "/" escaped.
std::string fileURL(const std::string& host, const fs::path& path) {
  std::string url = "file://" + host;
  // Read as unsigned: isalnum is undefined for a negative char, and for bytes from 0x80 up the
  // shift below would give a negative index into the digits.
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      // High four bits first, then the low four: a space (0x20) gives %20, and 图 (E5 9B BE) gives
      // %E5%9B%BE, one escape per UTF-8 byte.
      url += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return url;
}

// The bytes of the media parts that the body's pictures show, in order.
std::vector<std::string> placedPictures(const fs::path& docx) {
  // Whole file contents are returned, so comparing them with a fixture's string shows both which
  // picture stands at a place and that its bytes were embedded unchanged.
  std::vector<std::string> media;
  for (const std::string& part : docxtest::bodyPictureParts(docx)) media.push_back(docxtest::readEntry(docx, part));
  return media;
}

// The distinct lines of a text: order and repeats are lost, so comparisons of the result say
// nothing about either. "b\na\nb\n" gives {"a", "b"}; a final newline adds no empty line, and a
// last line without one still counts.
std::set<std::string> linesOf(const std::string& text) {
  std::set<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Sets up, afresh for each test, a pictures folder, a sibling folder that links must not reach,
// and a server for the one downloaded picture. A test writes doc.docx with its links, runs the
// tool in dir_ and inspects what appears under dir_/docs.
class LocalPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pics_ / "charts" / "2024");
    fs::create_directories(pics_ / "图表");
    fs::create_directories(pics_ / "sub");
    fs::create_directories(outside_);
    docxtest::writeFile(pics_ / "charts" / "2024" / "q3.png", q3_);
    docxtest::writeFile(pics_ / "a.png", a_);
    docxtest::writeFile(pics_ / "a b.png", space_);
    docxtest::writeFile(pics_ / "图表" / "第三季度.png", chinese_);
    docxtest::writeFile(pics_ / "notes.txt", "just text");
    docxtest::writeFile(pics_ / "fake.png", "<html>no picture</html>");
    docxtest::writeFile(outside_ / "secret.png", docxtest::pngBytes(9, 9));
    // Opening a FIFO for reading blocks until a writer comes, and none does here, so a tool that
    // opened one of these would hang instead of reporting a failure.
    ASSERT_EQ(::mkfifo((pics_ / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((outside_ / "fifo").c_str(), 0600), 0);
    // A relative target is resolved from the folder that holds the link, so this leads from pics
    // up to its sibling. The three links cover a regular file, a FIFO and a whole folder on the
    // far side.
    fs::create_symlink("../outside/secret.png", pics_ / "link-out");
    fs::create_symlink("../outside/fifo", pics_ / "fifo-out");
    fs::create_symlink(outside_, pics_ / "outside-folder");
    server_.route("/pic.png", testnet::okReply(downloaded_, "image/png"));
  }

  // Each link gets a paragraph of its own with text on both sides, so the order of the links is
  // also the order in which their pictures are expected in the body.
  void writeDocument(const std::vector<std::string>& links) {
    std::string body;
    for (const std::string& l : links) body += docxtest::textParagraph("Picture " + placeholder(l) + " here.");
    DocxBuilder().body(body).writeTo(dir_ / "doc.docx");
  }

  // The shared options go in front of the test's own. The input is named relative to dir_, the
  // working directory, and so are the paths in the tool's messages, such as "pics/missing.png".
  ChildResult fill(std::vector<std::string> args) {
    args.insert(args.begin(), {"-retry", "1", "-in", "doc.docx"});
    return proctest::runImgfill(args, dir_.path(), proctest::directEnvironment());
  }

  TempDir dir_;
  // Must stay below dir_: members are initialized in the order of their declaration, and both
  // folder paths are built from it.
  fs::path pics_ = dir_ / "pics";
  fs::path outside_ = dir_ / "outside";
  // Each picture has its own size, so its bytes identify it and a mix-up of two files shows in the
  // comparison.
  const std::string q3_ = docxtest::pngBytes(40, 30);
  const std::string a_ = docxtest::pngBytes(20, 20);
  const std::string space_ = docxtest::pngBytes(21, 21);
  const std::string chinese_ = docxtest::pngBytes(22, 22);
  const std::string downloaded_ = docxtest::pngBytes(23, 23);
  testnet::TestServer server_;
};

// One document carries all the links at once, so the outcomes are also shown not to disturb each
// other: a refused link must not stop those after it from being filled.
TEST_F(LocalPictures, EachKindOfLinkHasItsOutcome) {
  struct Link {
    std::string link;
    const std::string* picture;  // what is placed, or nullptr
    std::string failure;         // the failure line's reason, or ""
  };
  // An empty failure has two meanings: with a picture the link succeeds, without one (the last
  // row) its line is left out of the exact comparison. The reasons show the path as joined to the
  // folder, "pics/../outside/fifo", not a resolved one.
  const std::vector<Link> table = {
      {"charts/2024/q3.png", &q3_, ""},
      {"./a.png", &a_, ""},
      {"charts/../a.png", &a_, ""},
      {fileURL("", pics_ / "a b.png"), &space_, ""},
      {fileURL("localhost", pics_ / "图表" / "第三季度.png"), &chinese_, ""},
      {"图表/第三季度.png", &chinese_, ""},
      {server_.url("/pic.png"), &downloaded_, ""},
      // Percent-escapes are decoded in file URLs only.
      {"a%20b.png", nullptr, "read picture pics/a%20b.png: no such file or directory"},
      {"file://elsewhere.example.com/a.png", nullptr,
       "file url \"file://elsewhere.example.com/a.png\" names the host \"elsewhere.example.com\", not this machine"},
      {"../outside/secret.png", nullptr, "read picture pics/../outside/secret.png: outside the pictures folder"},
      {"../outside/fifo", nullptr, "read picture pics/../outside/fifo: outside the pictures folder"},
      {fileURL("", outside_ / "fifo"), nullptr,
       "read picture " + (outside_ / "fifo").string() + ": outside the pictures folder"},
      {"link-out", nullptr, "read picture pics/link-out: a symbolic link leads outside the pictures folder"},
      {"fifo-out", nullptr, "read picture pics/fifo-out: a symbolic link leads outside the pictures folder"},
      {"outside-folder/fifo", nullptr,
       "read picture pics/outside-folder/fifo: a symbolic link leads outside the pictures folder"},
      {"fifo", nullptr, "read picture pics/fifo: a FIFO, not a regular file"},
      {"missing.png", nullptr, "read picture pics/missing.png: no such file or directory"},
      {"./missing.png", nullptr, "read picture pics/missing.png: no such file or directory"},
      {"sub", nullptr, "read picture pics/sub: a folder, not a file"},
      {"notes.txt", nullptr, "read picture pics/notes.txt: unsupported image type"},
      // A link of the legacy host keeps its meaning; here it has no picture.
      {"/nothing-here.png", nullptr, ""},
  };
  std::vector<std::string> links;
  for (const Link& l : table) links.push_back(l.link);
  // Kept out of the table because it fails at a later step: the file is obtained, then turns out
  // to be no picture, and its line starts with another text than a failed download's.
  links.push_back("fake.png");
  links.push_back("./a.png");  // the same link again: one picture, counted once
  writeDocument(links);

  // The watches must be in place before the tool starts, or an early open would go unnoticed. The
  // FIFO inside the pictures folder is watched as well: it has to be refused by its kind, without
  // being opened.
  testfiles::OpenWatcher watcher;
  watcher.watch(outside_);
  watcher.watch(outside_ / "fifo");
  watcher.watch(pics_ / "fifo");
  const ChildResult result = fill({"-pictures", "pics", "-report", "report.json"});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(watcher.seen(), std::vector<std::string>{});
  ASSERT_EQ(result.exitStatus, 0) << result.err;

  // Seven placed, fake.png obtained (it is a file) but not placed.
  const int total = static_cast<int>(table.size()) + 1;
  // The total is 22: 21 rows and fake.png, with nothing added for the repeated "./a.png". Links
  // count as written, so "./a.png" and "charts/../a.png" are two although they name one file.
  EXPECT_EQ(result.out, filledLines(total, 8, "docs/doc.docx"));
  std::set<std::string> expectedErr;
  for (const Link& l : table) {
    if (!l.failure.empty()) expectedErr.insert("图片下载失败：" + l.link + " (" + l.failure + ")");
  }
  expectedErr.insert("图片写入失败：fake.png (load image metadata pics/fake.png: image: unknown format)");
  std::set<std::string> err = linesOf(result.err);
  // The legacy host's link fails as it always did, through the proxy-less network.
  for (auto it = err.begin(); it != err.end();) {
    // erase returns the iterator after the removed line; advancing the old one would be undefined,
    // since its element is gone.
    it = it->rfind("图片下载失败：/nothing-here.png (", 0) == 0 ? err.erase(it) : std::next(it);
  }
  EXPECT_EQ(err, expectedErr) << result.err;

  std::vector<std::string> expectedPictures;
  for (const Link& l : table) {
    if (l.picture != nullptr) expectedPictures.push_back(*l.picture);
  }
  // The repeated "./a.png" fills a place of its own at the end of the body, though it was counted
  // once among the links.
  expectedPictures.push_back(a_);
  EXPECT_EQ(placedPictures(dir_ / "docs" / "doc.docx"), expectedPictures);
  // The user's files stay as they were, the one that is no picture too.
  EXPECT_EQ(docxtest::readFile(pics_ / "fake.png"), "<html>no picture</html>");
  // The cache holds the download alone.
  std::vector<std::string> cached;
  // The order of a directory iteration is unspecified, which does not matter here because a single
  // entry is expected.
  for (const auto& entry : fs::directory_iterator(dir_ / "docs" / "doc_images")) {
    cached.push_back(docxtest::readFile(entry.path()));
  }
  EXPECT_EQ(cached, std::vector<std::string>{downloaded_});

  const nlohmann::json report = nlohmann::json::parse(docxtest::readFile(dir_ / "report.json"));
  const nlohmann::json& doc = report["documents"][0];
  // Rebuilds the expected list: links as written, in order of first appearance, failed ones
  // included. Without the download and the legacy link, 20 of the 22 remain.
  std::vector<std::string> local;
  for (const std::string& l : links) {
    if (l != server_.url("/pic.png") && l != "/nothing-here.png" && std::find(local.begin(), local.end(), l) == local.end()) {
      local.push_back(l);
    }
  }
  EXPECT_EQ(doc["local_links"], nlohmann::json(local));
  EXPECT_EQ(doc["pictures"], 8);
  EXPECT_EQ(report["totals"]["local_links"], local.size());
}

TEST_F(LocalPictures, ADocumentOfLocalPicturesOnlyGetsNoCacheFolder) {
  // The missing file matters here: a local link that fails must not bring the cache folder into
  // being either.
  writeDocument({"a.png", "charts/2024/q3.png", "missing.png"});
  const ChildResult result = fill({"-pictures", "pics", "-keep-placeholder"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, filledLines(3, 2, "docs/doc.docx"));
  EXPECT_EQ(result.err, "图片下载失败：missing.png (read picture pics/missing.png: no such file or directory)\n");
  EXPECT_EQ(placedPictures(dir_ / "docs" / "doc.docx"), (std::vector<std::string>{a_, q3_}));
  // With -keep-placeholder the failed link's text stays in the body, so the reader of the document
  // can still see what was meant.
  EXPECT_NE(docxtest::readEntry(dir_ / "docs" / "doc.docx", "word/document.xml").find(placeholder("missing.png")),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "doc_images"));
}

// Both files exist in the pictures folder, yet neither is used. The first link fails as an address
// without a host, and the cache folder is created even though nothing arrives, unlike in the test
// above.
TEST_F(LocalPictures, WithoutTheOptionLinksAreAddressesAsBefore) {
  writeDocument({"charts/2024/q3.png", fileURL("", pics_ / "a.png")});
  const ChildResult result = fill({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, filledLines(2, 0, "docs/doc.docx"));
  const std::set<std::string> err = linesOf(result.err);
  EXPECT_EQ(err.count("图片下载失败：charts/2024/q3.png (normalize \"charts/2024/q3.png\": missing host in image url "
                      "\"charts/2024/q3.png\")"),
            1u)
      << result.err;
  EXPECT_TRUE(fs::is_directory(dir_ / "docs" / "doc_images"));
}

TEST_F(LocalPictures, ConvertAndFitTakeLocalPicturesAsTheyTakeDownloads) {
  // An assertion and not a skip: a machine without Pillow fails the test and is told how to
  // install it.
  ASSERT_TRUE(picturetest::pillowAvailable()) << "python3-pil is missing: run scripts/install-deps";
  fs::create_directories(dir_ / "fixtures");
  picturetest::makePillowFixtures(dir_ / "fixtures");
  fs::copy_file(picturetest::fixtureFile(dir_ / "fixtures", "bmp_32_alpha"), pics_ / "alpha.bmp");
  writeDocument({"alpha.bmp", "./alpha.bmp"});
  const ChildResult plain = fill({"-pictures", "pics"});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  // Two of two, although no picture is placed: the figure counts files obtained, as with fake.png
  // above.
  EXPECT_EQ(plain.out, filledLines(2, 2, "docs/doc.docx"));
  // Without -convert a BMP cannot be shown, as a downloaded one cannot.
  EXPECT_EQ(plain.err,
            "图片写入失败：alpha.bmp (load image metadata pics/alpha.bmp: image: unknown format)\n"
            "图片写入失败：./alpha.bmp (load image metadata pics/alpha.bmp: image: unknown format)\n");
  EXPECT_EQ(placedPictures(dir_ / "docs" / "doc.docx"), std::vector<std::string>{});
  // Writes the same docs/doc.docx again, so the checks from here on see the second run's output.
  const ChildResult converted = fill({"-pictures", "pics", "-convert", "-fit"});
  ASSERT_EQ(converted.exitStatus, 0) << converted.err;
  EXPECT_EQ(converted.out, filledLines(2, 2, "docs/doc.docx"));
  EXPECT_EQ(converted.err, "");
  const std::vector<std::string> placed = placedPictures(dir_ / "docs" / "doc.docx");
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(placed[1], placed[0]);
  // The upright size of the fixture, from the PNG's header.
  const auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // PNG stores numbers with the highest byte first: 00 00 00 3D gives 61. The cast keeps bytes
    // from 0x80 up from being sign-extended into the higher bits.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(placed[0][at + i]);
    return v;
  };
  // The 8-byte signature is followed by the header chunk's length and type, 4 bytes each, so the
  // width starts at byte 16 and the height at byte 20.
  EXPECT_EQ(be32(16), 61u);
  EXPECT_EQ(be32(20), 37u);
}

}  // namespace
}  // namespace imgfill
