// -convert seen from outside: the built tool fills a document whose links
// serve WebP, BMP, TIFF, turned and upright JPEGs, PNG and a picture of no
// known format; Pillow judges the placed pictures, the cache keeps what was
// downloaded, and runs that convert nothing stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "run/run_lines.h"
#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/pictures/pillow_pictures.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::DocxBuilder;
using docxtest::TempDir;
using proctest::ChildResult;
using proctest::directEnvironment;

// One link of the document: where it is served, what it serves, the
// fixture it comes from, and the size it must be shown at.
struct Served {
  std::string path;
  std::string fixture;  // Pillow fixture name, or "" for `bytes`
  std::string contentType;
  std::int64_t shownWidth, shownHeight;  // pixels, upright
  std::string mediaExtension;            // of the media part with -convert
  std::string bytes = {};
};

// A picture of no format a document can show, behind a link ending in .png.
const std::string kAvif = std::string("\0\0\0\x1c" "ftypavif\0\0\0\0mif1avif", 24);

class ConvertRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(picturetest::pillowAvailable()) << "python3-pil is missing: run scripts/install-deps";
    fs::create_directories(pictures_);
    picturetest::makePillowFixtures(pictures_);
    served_ = {
        {"/lossy.webp", "webp_lossy", "image/webp", 64, 48, ".png"},
        {"/alpha.bmp", "bmp_32_alpha", "image/bmp", 61, 37, ".png"},
        {"/pages.tiff", "tiff_two_pages", "image/tiff", 61, 37, ".png"},
        {"/turned.jpg", "jpeg_orientation_6", "image/jpeg", 64, 48, ".jpg"},
        {"/upright.jpg", "jpeg_orientation_1", "image/jpeg", 64, 48, ".jpg"},
        {"/chart.png", "", "image/png", 40, 30, ".png", docxtest::pngBytes(40, 30)},
    };
    for (Served& s : served_) {
      if (!s.fixture.empty()) s.bytes = docxtest::readFile(picturetest::fixtureFile(pictures_, s.fixture));
      server_.route(s.path, testnet::okReply(s.bytes, s.contentType));
    }
    server_.route("/avif.png", testnet::okReply(kAvif, "image/png"));
  }

  ChildResult fill(const fs::path& workDir, const std::vector<std::string>& links, bool convert,
                   std::map<std::string, std::optional<std::string>> env = {}) {
    fs::create_directories(workDir);
    std::string body;
    for (const std::string& l : links) body += docxtest::textParagraph("Picture " + placeholder(l) + " here.");
    DocxBuilder().body(body).writeTo(workDir / "doc.docx");
    std::vector<std::string> args = {"-retry", "1", "-in", "doc.docx"};
    if (convert) args.push_back("-convert");
    auto environment = directEnvironment();
    environment.insert(env.begin(), env.end());
    return proctest::runImgfill(args, workDir, environment);
  }

  std::vector<std::string> allLinks() const {
    std::vector<std::string> links;
    for (const Served& s : served_) links.push_back(server_.url(s.path));
    return links;
  }

  TempDir dir_;
  fs::path pictures_ = dir_ / "pictures";
  std::vector<Served> served_;
  testnet::TestServer server_;
};

std::vector<std::pair<std::int64_t, std::int64_t>> extents(const fs::path& docx) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  auto body = docxtest::parseEntry(docx, "word/document.xml");
  for (const pugi::xpath_node& extent : body->select_nodes("//wp:extent")) {
    out.emplace_back(extent.node().attribute("cx").as_llong(), extent.node().attribute("cy").as_llong());
  }
  return out;
}

std::string extensionOf(const std::string& name) { return fs::path(name).extension().string(); }

TEST_F(ConvertRun, PicturesArePlacedConvertedUprightAndTheCacheKeepsTheDownloads) {
  std::vector<std::string> links = allLinks();
  links.push_back(server_.url("/avif.png"));
  const fs::path work = dir_ / "work";
  const ChildResult result = fill(work, links, true);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, filledLines(7, 7, "docs/doc.docx"));
  // The one picture that stays unreadable is named by what it is.
  const std::string failure = "图片写入失败：" + links.back() + " (load image metadata docs/doc_images/";
  EXPECT_EQ(result.err.rfind(failure, 0), 0u) << result.err;
  EXPECT_NE(result.err.find(".png: image: unknown format (AVIF))\n"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;

  const fs::path out = work / "docs" / "doc.docx";
  const std::vector<std::string> media = docxtest::bodyPictureParts(out);
  ASSERT_EQ(media.size(), served_.size());
  const auto shown = extents(out);
  ASSERT_EQ(shown.size(), served_.size());
  std::map<std::string, fs::path> converted;
  for (std::size_t i = 0; i < served_.size(); ++i) {
    const Served& s = served_[i];
    SCOPED_TRACE(s.path);
    EXPECT_EQ(extensionOf(media[i]), s.mediaExtension);
    // Shown at 96 pixels per inch, 9525 EMU per pixel, the upright size.
    EXPECT_NEAR(static_cast<double>(shown[i].first), 9525.0 * static_cast<double>(s.shownWidth), 1.0);
    EXPECT_NEAR(static_cast<double>(shown[i].second), 9525.0 * static_cast<double>(s.shownHeight), 1.0);
    const std::string bytes = docxtest::readEntry(out, media[i]);
    const bool placedAsServed = s.fixture.empty() || s.fixture == "jpeg_orientation_1";
    if (placedAsServed) {
      EXPECT_EQ(bytes, s.bytes);
    } else {
      EXPECT_NE(bytes, s.bytes);
      converted[s.fixture] = dir_ / ("placed-" + s.fixture + s.mediaExtension);
      docxtest::writeFile(converted[s.fixture], bytes);
    }
  }
  const auto contentTypes = docxtest::readEntry(out, "[Content_Types].xml");
  EXPECT_EQ(contentTypes.find("webp"), std::string::npos);
  EXPECT_EQ(contentTypes.find("image/bmp"), std::string::npos);
  EXPECT_EQ(contentTypes.find("image/tiff"), std::string::npos);

  const auto verdicts = picturetest::judgeConversions(pictures_, converted);
  EXPECT_EQ(verdicts.size(), 4u);
  for (const auto& [name, verdict] : verdicts) EXPECT_EQ(verdict, "ok") << name;

  // The cache holds the pictures exactly as served, and nothing else: the
  // AVIF, no picture of a known type, is not kept, so a later run asks again.
  std::multiset<std::string> cached;
  std::multiset<std::string> extensions;
  for (const auto& entry : fs::directory_iterator(work / "docs" / "doc_images")) {
    cached.insert(docxtest::readFile(entry.path()));
    extensions.insert(entry.path().extension().string());
  }
  std::multiset<std::string> downloads;
  for (const Served& s : served_) downloads.insert(s.bytes);
  EXPECT_TRUE(cached == downloads);
  EXPECT_EQ(extensions, (std::multiset<std::string>{".webp", ".bmp", ".tiff", ".jpg", ".jpg", ".png"}));
}

TEST_F(ConvertRun, WithoutTheOptionPicturesFailOrArePlacedAsBefore) {
  const std::vector<std::string> links = allLinks();
  const ChildResult result = fill(dir_ / "work", links, false);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, filledLines(6, 6, "docs/doc.docx"));
  for (std::size_t i = 0; i < 3; ++i) {  // WebP, BMP, TIFF
    EXPECT_NE(result.err.find("图片写入失败：" + links[i] + " (load image metadata "), std::string::npos) << result.err;
  }
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
  EXPECT_EQ(result.err.find("(AVIF)"), std::string::npos);
  const std::string unknown = ": image: unknown format)\n";
  std::size_t count = 0;
  for (std::size_t at = result.err.find(unknown); at != std::string::npos; at = result.err.find(unknown, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u) << result.err;
  // The turned photograph is placed as it came, sideways, at its stored size.
  const fs::path out = dir_ / "work" / "docs" / "doc.docx";
  const std::vector<std::string> media = docxtest::bodyPictureParts(out);
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(docxtest::readEntry(out, media[0]), served_[3].bytes);
  EXPECT_NEAR(static_cast<double>(extents(out)[0].first), 9525.0 * 48, 1.0);
}

TEST_F(ConvertRun, OutputOfPicturesNeedingNoConversionIsTheSameWithAndWithoutTheOption) {
  static const char gif[] = "GIF89a\x03\0\x02\0\0\0\0,\0\0\0\0\x03\0\x02\0\0\x02\x02\x44\x01\0;";
  server_.route("/badge.gif", testnet::okReply(std::string(gif, sizeof gif - 1), "image/gif"));
  const std::vector<std::string> links = {server_.url("/chart.png"), server_.url("/upright.jpg"),
                                          server_.url("/badge.gif"), server_.url("/chart.png")};
  const ChildResult plain = fill(dir_ / "plain", links, false);
  const ChildResult converting = fill(dir_ / "converting", links, true);
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  ASSERT_EQ(converting.exitStatus, 0) << converting.err;
  EXPECT_EQ(converting.out, plain.out);
  EXPECT_EQ(converting.err, plain.err);
  // Entry by entry: the archives differ only in the times of saving.
  const fs::path convertingOut = dir_ / "converting" / "docs" / "doc.docx";
  const fs::path plainOut = dir_ / "plain" / "docs" / "doc.docx";
  const std::vector<std::string> names = docxtest::entryNames(plainOut);
  ASSERT_EQ(docxtest::entryNames(convertingOut), names);
  for (const std::string& name : names) {
    EXPECT_EQ(docxtest::readEntry(convertingOut, name), docxtest::readEntry(plainOut, name)) << name;
    EXPECT_EQ(docxtest::compressionMethod(convertingOut, name), docxtest::compressionMethod(plainOut, name)) << name;
  }
}

TEST_F(ConvertRun, PicturesInTableCellsFoundByDeepScanAreConvertedToo) {
  const fs::path work = dir_ / "deep";
  fs::create_directories(work);
  const std::string cell = docxtest::textParagraph(placeholder(server_.url("/lossy.webp")));
  DocxBuilder().body("<w:tbl><w:tr><w:tc>" + cell + "</w:tc></w:tr></w:tbl>" + docxtest::textParagraph("end"))
      .writeTo(work / "doc.docx");
  const ChildResult result =
      proctest::runImgfill({"-retry", "1", "-in", "doc.docx", "-deep-scan", "-convert"}, work, directEnvironment());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> media = docxtest::bodyPictureParts(work / "docs" / "doc.docx");
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(extensionOf(media[0]), ".png");
  EXPECT_EQ(docxtest::readEntry(work / "docs" / "doc.docx", media[0]).rfind("\x89PNG", 0), 0u);
}

#if defined(__linux__)
// The loader reports every object it maps when LD_DEBUG=files is set.
TEST_F(ConvertRun, PictureLibrariesAreLoadedOnlyWhenAPictureNeedsThem) {
  const std::map<std::string, std::optional<std::string>> traced = {{"LD_DEBUG", "files"}};
  const ChildResult nothingToConvert =
      fill(dir_ / "a", {server_.url("/chart.png"), server_.url("/upright.jpg")}, true, traced);
  ASSERT_EQ(nothingToConvert.exitStatus, 0) << nothingToConvert.err;
  ASSERT_NE(nothingToConvert.err.find("file="), std::string::npos) << "the loader traced nothing";
  for (const char* library : {"libwebp", "libtiff", "libspng", "libturbojpeg"}) {
    EXPECT_EQ(nothingToConvert.err.find(library), std::string::npos) << library;
  }

  const ChildResult webp = fill(dir_ / "b", {server_.url("/lossy.webp")}, true, traced);
  ASSERT_EQ(webp.exitStatus, 0) << webp.err;
  EXPECT_NE(webp.err.find("file=libwebp"), std::string::npos);
  EXPECT_NE(webp.err.find("file=libspng"), std::string::npos);
  EXPECT_EQ(webp.err.find("libtiff"), std::string::npos);
  EXPECT_EQ(webp.err.find("libturbojpeg"), std::string::npos);
}
#endif

}  // namespace
}  // namespace imgfill
