// Placeholders beyond the runs of the body paragraphs: found and filled with
// -deep-scan, counted in one notice line without it. The built tool run on
// real documents, the pictures served by a local HTTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::DocxBuilder;
using docxtest::paragraph;
using docxtest::run;
using docxtest::TempDir;
using proctest::ChildResult;
using proctest::directEnvironment;

const std::string kQueue = "Image download queue: ";
const std::string kCount = "成功下载的图片数量/总数量：";
const std::string kPath = "输出文件相对路径：";

std::string reportFor(int total, int ok, const std::string& shownPath) {
  return kQueue + std::to_string(total) + "\n" + kCount + std::to_string(ok) + "/" + std::to_string(total) + "\n" +
         kPath + shownPath + "\n";
}

std::string noticeFor(const std::string& document, int unvisited) {
  return "提示：" + document + " 中还有 " + std::to_string(unvisited) +
         " 个占位符未处理（在表格、文本框、超链接、页眉页脚或脚注中，或被分在多个文本段里），"
         "使用 -deep-scan 可以找到并填充它们\n";
}

std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

class DeepScanRun : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("/a.png", testnet::okReply(docxtest::pngBytes(40, 30), "image/png"));
    server_.route("/b.png", testnet::okReply(docxtest::pngBytes(20, 20), "image/png"));
  }

  ChildResult fill(std::vector<std::string> args) {
    args.insert(args.begin(), {"-retry", "1"});
    return proctest::runImgfill(args, dir_.path(), directEnvironment());
  }

  std::string ph(const std::string& path) const { return "[图:" + server_.url(path) + "]"; }

  // One placeholder the default scan finds, and four it does not visit: in
  // a table cell, split over two runs, inside a hyperlink and in a header.
  DocxBuilder mixedDocument() const {
    const std::string split = ph("/b.png");
    return DocxBuilder()
        .body(paragraph(run("body " + ph("/a.png"))) + "<w:tbl><w:tr><w:tc>" + paragraph(run("cell " + ph("/b.png"))) +
              "</w:tc></w:tr></w:tbl>" + paragraph(run(split.substr(0, 4)) + run(split.substr(4))) +
              paragraph("<w:hyperlink>" + run(ph("/a.png")) + "</w:hyperlink>"))
        .header("header1.xml", paragraph(run("logo " + ph("/b.png"))));
  }

  TempDir dir_;
  testnet::TestServer server_;
};

TEST_F(DeepScanRun, WithoutTheOptionOneNoticeCountsWhatWasLeft) {
  mixedDocument().writeTo(dir_ / "a.docx");
  const ChildResult result = fill({"-in", "a.docx"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(1, 1, "docs/a.docx"));
  EXPECT_EQ(result.err, noticeFor("a.docx", 4));
  const std::string body = docxtest::readEntry(dir_ / "docs" / "a.docx", "word/document.xml");
  EXPECT_EQ(countOf(body, "<w:drawing"), 1u);
  EXPECT_EQ(countOf(body, "[图:"), 2u);  // the table cell and the hyperlink; the split one is in halves
}

TEST_F(DeepScanRun, ADocumentWithOnlyUnvisitedPlaceholdersIsNamedAndLeftAlone) {
  DocxBuilder()
      .body("<w:tbl><w:tr><w:tc>" + paragraph(run(ph("/a.png"))) + "</w:tc></w:tr></w:tbl>")
      .writeTo(dir_ / "table.docx");
  docxtest::writeFile(dir_ / "plain.docx", DocxBuilder().body(paragraph(run("plain"))).bytes());
  const ChildResult result = fill({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, noticeFor("table.docx", 1));
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "table.docx"));
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "table_images"));
  EXPECT_EQ(server_.requestCount("/a.png"), 0u);
}

TEST_F(DeepScanRun, WithTheOptionEveryPlaceholderGetsItsPicture) {
  mixedDocument().writeTo(dir_ / "a.docx");
  const ChildResult result = fill({"-deep-scan", "-in", "a.docx"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, reportFor(2, 2, "docs/a.docx"));
  // One download per distinct link over the whole document.
  EXPECT_EQ(server_.requestCount("/a.png"), 1u);
  EXPECT_EQ(server_.requestCount("/b.png"), 1u);
  const fs::path out = dir_ / "docs" / "a.docx";
  const std::string body = docxtest::readEntry(out, "word/document.xml");
  EXPECT_EQ(countOf(body, "<w:drawing"), 4u);
  EXPECT_EQ(countOf(body, "[图:"), 0u);
  EXPECT_EQ(countOf(body, "hyperlink"), 0u);  // left without text
  EXPECT_NE(body.find(">body </w:t>"), std::string::npos) << body;
  EXPECT_NE(body.find(">cell </w:t>"), std::string::npos) << body;
  const std::string header = docxtest::readEntry(out, "word/header1.xml");
  EXPECT_EQ(countOf(header, "<w:drawing"), 1u);
  EXPECT_TRUE(docxtest::hasEntry(out, "word/_rels/header1.xml.rels"));
}

TEST_F(DeepScanRun, APlaceholderFoundByBothScansPrintsNoNotice) {
  DocxBuilder().body(paragraph(run(ph("/a.png")))).writeTo(dir_ / "a.docx");
  for (const bool deep : {false, true}) {
    SCOPED_TRACE(deep);
    std::vector<std::string> args = {"-in", "a.docx", "-out", deep ? "deep.docx" : "plain.docx"};
    if (deep) args.insert(args.begin(), "-deep-scan");
    const ChildResult result = fill(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, reportFor(1, 1, deep ? "deep.docx" : "plain.docx"));
  }
  // Where both scans find the same, they write the same document.
  EXPECT_EQ(docxtest::readEntry(dir_ / "deep.docx", "word/document.xml"),
            docxtest::readEntry(dir_ / "plain.docx", "word/document.xml"));
}

TEST_F(DeepScanRun, TheMainNamespaceUnderAnyPrefixIsFound) {
  const std::string ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  struct Case {
    const char* name;
    std::string xml;
  };
  const Case cases[] = {
      {"default namespace", "<document xmlns=\"" + ns + "\"><body><p><r><t>x " + ph("/a.png") +
                                "</t></r></p></body></document>"},
      {"prefix ns0", "<ns0:document xmlns:ns0=\"" + ns + "\"><ns0:body><ns0:p><ns0:r><ns0:t>x " + ph("/a.png") +
                         "</ns0:t></ns0:r></ns0:p></ns0:body></ns0:document>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DocxBuilder().part("word/document.xml", c.xml).writeTo(dir / "a.docx");
    const ChildResult result = proctest::runImgfill({"-in", "a.docx"}, dir.path(), directEnvironment());
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, reportFor(1, 1, "docs/a.docx"));
    const std::string body = docxtest::readEntry(dir / "docs" / "a.docx", "word/document.xml");
    EXPECT_EQ(countOf(body, "<w:drawing"), 1u) << body;
    EXPECT_EQ(countOf(body, "[图:"), 0u) << body;
    EXPECT_NE(body.find(">x </w:t>"), std::string::npos) << body;
  }
}

}  // namespace
}  // namespace imgfill
