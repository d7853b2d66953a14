// A real reader proves the output: documents filled by the built tool are
// converted to PDF by LibreOffice, and poppler's tools find every placed
// picture, in order, at the size it should be shown, with the text around
// it. Slow (a word processor starts per document); skipped where the tools
// are not installed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_helpers.h"
#include "support/docx/fixture.h"
#include "support/net/forward_proxy.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"
#include "support/reader/document_reader.h"

namespace imgfill::e2e {
namespace {

using docxtest::TempDir;

const std::string kPictureHost = "pictures.example.com";
const fs::path kSourceDir = IMGFILL_SOURCE_DIR;

struct PixelSize {
  std::int64_t width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

std::uint32_t bigEndian(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// The pixel size a PNG, GIF or JPEG file declares (zero when unknown).
PixelSize declaredSize(const std::string& b) {
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    return {bigEndian(b, 16, 4), bigEndian(b, 20, 4)};
  }
  if (b.size() >= 10 && b.compare(0, 3, "GIF") == 0) {
    auto le = [&](std::size_t at) {
      return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
    };
    return {le(6), le(8)};
  }
  if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
    std::size_t pos = 2;
    while (pos + 9 < b.size() && static_cast<unsigned char>(b[pos]) == 0xFF) {
      unsigned marker = static_cast<unsigned char>(b[pos + 1]);
      std::uint32_t length = bigEndian(b, pos + 2, 2);
      bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) return {bigEndian(b, pos + 7, 2), bigEndian(b, pos + 5, 2)};
      pos += 2 + length;
    }
  }
  return {};
}

// Text without any white space, so that line wrapping in the PDF does not
// matter when looking for a sentence.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  }
  return out;
}

class ReaderConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    IMGFILL_REQUIRE_TOOLS("soffice", "pdfimages", "pdftotext", "pdftoppm");
    for (const char* name : {"chart.png", "photo.jpg", "badge.gif", "banner.png"}) {
      pictures_[name] = docxtest::readFile(kSourceDir / "examples" / "pictures" / name);
      server_.route(std::string("/") + name, testnet::okReply(pictures_[name], ""));
    }
    proxy_.mapHost(kPictureHost, server_.port());
  }

  std::string link(const std::string& name) const { return "http://" + kPictureHost + "/" + name; }

  // Fills `input` (in the temp dir) with the built tool; the output path.
  fs::path fill(const std::string& input, const std::string& expectedReport) {
    auto result = proctest::runImgfill({"-in", input}, dir_.path(), proxiedEnvironment(proxy_.url(), std::nullopt));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, expectedReport);
    return dir_ / "docs" / input;
  }

  // Converts `docx` to PDF in a folder of its own; the PDF's path.
  fs::path toPdf(const fs::path& docx, const std::string& label) {
    return readertest::convertToPdf(docx, dir_ / ("pdf-" + label), dir_ / "lo");
  }

  // Every placed picture, in order, at the size computed from its pixels
  // and the page limits; `ignored` rows (pictures that were in the input
  // already) are left out.
  void expectPictures(const fs::path& pdf, const std::vector<std::string>& names,
                      const std::vector<PixelSize>& ignored = {}) {
    const readertest::PdfImages all = readertest::listPdfImages(pdf);
    const std::string& listing = all.listing;
    // Image rows only: the masks are left out.
    std::vector<readertest::ListedImage> listed;
    for (const auto& image : all.images) {
      if (image.type != "image") continue;
      if (std::find(ignored.begin(), ignored.end(), PixelSize{image.width, image.height}) == ignored.end()) {
        listed.push_back(image);
      }
    }
    ASSERT_EQ(listed.size(), names.size()) << listing;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE("picture " + std::to_string(i) + " " + names[i]);
      PixelSize pixels = declaredSize(pictures_.at(names[i]));
      ASSERT_GT(pixels.width, 0);
      EXPECT_EQ((PixelSize{listed[i].width, listed[i].height}), pixels) << listing;
      ASSERT_GT(listed[i].xPpi, 0);
      ASSERT_GT(listed[i].yPpi, 0);
      SizeMM want = displayedSize(pixels.width, pixels.height);
      double shownWidth = static_cast<double>(listed[i].width) / listed[i].xPpi * 25.4;
      double shownHeight = static_cast<double>(listed[i].height) / listed[i].yPpi * 25.4;
      // pdfimages rounds the resolution to whole pixels per inch, which is
      // all the slack there is (plus the reader's own 1/100 mm grid).
      EXPECT_NEAR(shownWidth, want.width, want.width * 0.5 / listed[i].xPpi + 0.1) << listing;
      EXPECT_NEAR(shownHeight, want.height, want.height * 0.5 / listed[i].yPpi + 0.1) << listing;
    }
  }

  void expectText(const fs::path& pdf, const std::vector<std::string>& sentences) {
    std::string text = squeezed(readertest::pdfText(pdf));
    for (const auto& sentence : sentences) {
      EXPECT_NE(text.find(squeezed(sentence)), std::string::npos) << sentence << " in:\n" << text;
    }
    EXPECT_EQ(text.find("[图:"), std::string::npos) << text;
  }

  TempDir dir_;
  std::map<std::string, std::string> pictures_;
  testnet::TestServer server_;
  testnet::ForwardProxy proxy_;
};

TEST_F(ReaderConversion, TheFilledExampleReport) {
  fs::copy_file(kSourceDir / "examples" / "report.docx", dir_ / "report.docx");
  fs::path out = fill("report.docx", reportFor(5, 4, "docs/report.docx"));
  ASSERT_TRUE(fs::exists(out));
  fs::path pdf = toPdf(out, "report");
  ASSERT_TRUE(fs::exists(pdf));

  expectPictures(pdf, {"chart.png", "photo.jpg", "badge.gif", "banner.png", "chart.png"});
  expectText(pdf, {"季度报告 Quarterly Report",
                   "本报告介绍了第二季度的主要成果。This report presents the main results of the second quarter.",
                   "图一：销售趋势 Figure 1, sales trend:",
                   "下表列出各季度的收入。The table lists the revenue of each quarter.",
                   "季度 Quarter", "收入 Revenue", "增长 Growth", "1,200", "+8%", "1,450", "+21%",
                   "现场照片 Site photo:", "拍摄于上海 (taken in Shanghai).", "质量认证 Quality badge",
                   "横幅 Banner:", "再次引用图一 Figure 1 again:",
                   "缺失的图片 A missing picture: (the server has no such file).", "完 The end"});
  // The first page as an image for a person to look at; only its making is
  // checked.
  EXPECT_TRUE(readertest::renderFirstPage(pdf));
}

TEST_F(ReaderConversion, AFilledDocumentOfAModernWordProcessor) {
  docxtest::DocxBuilder doc = docxtest::realisticDocument();
  std::string xml = doc.documentXml();
  std::string added =
      "<w:p w14:paraId=\"01020304\" w14:textId=\"05060708\" w:rsidR=\"00112233\"><w:r w:rsidRPr=\"00778899\">"
      "<w:rPr><w:lang w:val=\"zh-CN\" w:eastAsia=\"zh-CN\"/></w:rPr><w:t xml:space=\"preserve\">"
      "图片之前的中文句子。 </w:t></w:r><w:r><w:t>" +
      docxtest::escapeXml(placeholder(link("chart.png"))) +
      "</w:t></w:r><w:r><w:t xml:space=\"preserve\"> The English sentence after the chart.</w:t></w:r></w:p>"
      "<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">Photo " +
      docxtest::escapeXml(placeholder(link("photo.jpg"))) + " 照片说明在后面。</w:t></w:r></w:p>" +
      docxtest::paragraph(docxtest::run("Banner and badge: " + placeholder(link("banner.png?size=large&v=2")) +
                                        placeholder(link("badge.gif")) + " 结束。"));
  // Enough pictures that new relationship ids pass the ones the document
  // already uses (its hyperlink is rId20).
  std::string gallery = "Gallery 图集:";
  for (int i = 0; i < 8; ++i) gallery += " " + placeholder(link("badge.gif"));
  added += docxtest::textParagraph(gallery);
  std::size_t at = xml.rfind("<w:sectPr");
  ASSERT_NE(at, std::string::npos);
  xml.insert(at, added);
  doc.part("word/document.xml", xml);
  doc.writeTo(dir_ / "modern.docx");

  fs::path out = fill("modern.docx", reportFor(4, 4, "docs/modern.docx"));
  ASSERT_TRUE(fs::exists(out));
  // Every relationship id and drawing id stays unique, the hyperlink keeps
  // its own.
  std::set<std::string> relIds;
  auto rels = docxtest::parseEntry(out, "word/_rels/document.xml.rels");
  for (pugi::xml_node rel : rels->document_element().children("Relationship")) {
    EXPECT_TRUE(relIds.insert(rel.attribute("Id").value()).second) << rel.attribute("Id").value();
    if (std::string(rel.attribute("Id").value()) == "rId20") {
      EXPECT_EQ(std::string(rel.attribute("Target").value()), "https://example.com/a?b=1&c=2");
    }
  }
  EXPECT_TRUE(relIds.count("rId20"));
  std::set<std::string> drawingIds;
  auto body = docxtest::parseEntry(out, "word/document.xml");
  for (const pugi::xpath_node& docPr : body->select_nodes("//wp:docPr")) {
    EXPECT_TRUE(drawingIds.insert(docPr.node().attribute("id").value()).second) << docPr.node().attribute("id").value();
  }
  EXPECT_EQ(drawingIds.size(), 13u);  // the text box and twelve pictures
  fs::path pdf = toPdf(out, "modern");
  ASSERT_TRUE(fs::exists(pdf));

  // The header's own 4 x 4 logo is in the input already.
  std::vector<std::string> placed = {"chart.png", "photo.jpg", "banner.png", "badge.gif"};
  placed.insert(placed.end(), 8, "badge.gif");
  expectPictures(pdf, placed, {PixelSize{4, 4}});
  expectText(pdf, {"报告 Report & summary", "Before", "after", "cell one", "cell two", "tabbed", "Closing words.",
                   "Header text", "Footer text", "Text box words", "图片之前的中文句子。",
                   "The English sentence after the chart.", "Photo", "照片说明在后面。", "Banner and badge:",
                   "结束。", "Gallery 图集:"});
  EXPECT_TRUE(readertest::renderFirstPage(pdf));
}

}  // namespace
}  // namespace imgfill::e2e
