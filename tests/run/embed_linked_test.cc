// -embed-linked from outside: the built tool fills a document whose
// pictures are partly only linked, the pictures served by a local HTTP
// server; with the option they come into the document with its
// placeholders' pictures, without it nothing of them changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::DocxBuilder;
using docxtest::kImageType;
using docxtest::paragraph;
using docxtest::run;
using docxtest::TempDir;
using proctest::ChildResult;

const std::string kExternal = "TargetMode=\"External\"";
const std::string kLocalFile = "file:///etc/passwd";

std::string drawing(const std::string& relationshipId) {
  return "<w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"457200\"/><wp:docPr id=\"9\" name=\"L\"/>"
         "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
         "<pic:nvPicPr><pic:cNvPr id=\"9\" name=\"L\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link=\"" +
         relationshipId +
         "\"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

std::string relationships(const std::string& inner) {
  return std::string(docxtest::kXmlDeclaration) +
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inner +
         "</Relationships>";
}

class EmbedLinkedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("/a.png", testnet::okReply(docxtest::pngBytes(40, 30), "image/png"));
    server_.route("/b.png", testnet::okReply(docxtest::pngBytes(20, 20), "image/png"));
    server_.route("/c.png", testnet::okReply(docxtest::pngBytes(10, 10), "image/png"));
  }

  ChildResult fill(std::vector<std::string> args) {
    args.insert(args.begin(), {"-retry", "1", "-in", "in.docx"});
    return proctest::runImgfill(args, dir_.path(), proctest::directEnvironment());
  }

  // A placeholder for /a.png; linked: /b.png in the body, /c.png in a
  // header, /a.png again as an INCLUDEPICTURE field, a picture the server
  // does not have and a local file.
  DocxBuilder mixedDocument() const {
    DocxBuilder builder;
    builder.relationship("rId11", kImageType, server_.url("/b.png"), kExternal)
        .relationship("rId12", kImageType, server_.url("/missing.png"), kExternal)
        .relationship("rId13", kImageType, kLocalFile, kExternal)
        .body(paragraph(run("[图:" + server_.url("/a.png") + "]")) + paragraph(drawing("rId11")) +
              paragraph(drawing("rId12") + drawing("rId13")) +
              paragraph("<w:fldSimple w:instr=\" INCLUDEPICTURE &quot;" + server_.url("/a.png") +
                        "&quot; \\d \"/>"))
        .header("header1.xml", paragraph(drawing("rId1")))
        .part("word/_rels/header1.xml.rels",
              relationships("<Relationship Id=\"rId1\" Type=\"" + std::string(kImageType) + "\" Target=\"" +
                            server_.url("/c.png") + "\" " + kExternal + "/>"));
    return builder;
  }

  // Id -> target of a relationships part of the output, " External" marked.
  std::map<std::string, std::string> relationshipsOf(const std::string& part) {
    std::map<std::string, std::string> out;
    auto xml = docxtest::parseEntry(dir_ / "docs" / "in.docx", part);
    for (pugi::xml_node r : xml->document_element().children("Relationship")) {
      out[r.attribute("Id").value()] =
          std::string(r.attribute("Target").value()) + (r.attribute("TargetMode") ? " External" : "");
    }
    return out;
  }

  TempDir dir_;
  testnet::TestServer server_;
};

TEST_F(EmbedLinkedRun, LinkedPicturesComeWithThePlaceholdersPicturesInOneRun) {
  mixedDocument().writeTo(dir_ / "in.docx");
  const ChildResult result = fill({"-embed-linked"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Five distinct links: the placeholder's (the field's too), /b.png,
  // /missing.png, the local file and the header's /c.png.
  EXPECT_EQ(result.out, "Image download queue: 5\n成功下载的图片数量/总数量：3/5\n输出文件相对路径：docs/in.docx\n");
  EXPECT_EQ(result.err, "图片下载失败：" + kLocalFile + " (local file not read: files are read only from the -pictures folder)\n" +
                            "图片下载失败：" + server_.url("/missing.png") + " (unexpected status 404)\n");
  for (const char* path : {"/a.png", "/b.png", "/c.png", "/missing.png"}) {
    EXPECT_EQ(server_.requestCount(path), 1u) << path;
  }

  // The placeholder's picture is image1 as without the option; then the
  // linked ones, in the order of the parts.
  EXPECT_EQ(relationshipsOf("word/_rels/document.xml.rels"),
            (std::map<std::string, std::string>{{"rId1", "styles.xml"},
                                                {"rId12", server_.url("/missing.png") + " External"},
                                                {"rId13", kLocalFile + " External"},
                                                {"rId5", "header1.xml"},
                                                {"rId6", "media/image1.png"},
                                                {"rId7", "media/image2.png"},
                                                {"rId8", "media/image3.png"}}));
  EXPECT_EQ(relationshipsOf("word/_rels/header1.xml.rels"),
            (std::map<std::string, std::string>{{"rId2", "media/image4.png"}}));
  auto document = docxtest::parseEntry(dir_ / "docs" / "in.docx", "word/document.xml");
  pugi::xpath_node_set blips = document->select_nodes("//a:blip");
  ASSERT_EQ(blips.size(), 5u);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"r:embed", "rId6"}, {"r:embed", "rId7"}, {"r:link", "rId12"}, {"r:link", "rId13"}, {"r:embed", "rId8"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(blips[i].node().attribute(expected[i].first).value(), expected[i].second) << i;
  }
  EXPECT_TRUE(docxtest::readEntry(dir_ / "docs" / "in.docx", "word/media/image4.png") == docxtest::pngBytes(10, 10));
}

TEST_F(EmbedLinkedRun, WithoutTheOptionLinkedPicturesStayAsTheyWere) {
  mixedDocument().writeTo(dir_ / "in.docx");
  const ChildResult result = fill({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Image download queue: 1\n成功下载的图片数量/总数量：1/1\n输出文件相对路径：docs/in.docx\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(relationshipsOf("word/_rels/header1.xml.rels"),
            (std::map<std::string, std::string>{{"rId1", server_.url("/c.png") + " External"}}));
  EXPECT_EQ(docxtest::readEntry(dir_ / "docs" / "in.docx", "word/header1.xml"),
            docxtest::readEntry(dir_ / "in.docx", "word/header1.xml"));
  EXPECT_EQ(relationshipsOf("word/_rels/document.xml.rels").count("rId11"), 1u);
}

TEST_F(EmbedLinkedRun, ADocumentWhoseLinksAllFailAndThatHasNoPlaceholderGetsNoOutput) {
  DocxBuilder builder;
  builder.relationship("rId11", kImageType, server_.url("/missing.png"), kExternal)
      .relationship("rId12", kImageType, "../pictures/a.png", kExternal)
      .body(paragraph(drawing("rId11") + drawing("rId12")));
  builder.writeTo(dir_ / "in.docx");
  const ChildResult result = fill({"-embed-linked", "-report", "report.json"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Image download queue: 2\n");
  EXPECT_EQ(result.err, "图片下载失败：../pictures/a.png (local file not read: files are read only from the -pictures folder)\n"
                        "图片下载失败：" + server_.url("/missing.png") + " (unexpected status 404)\n");
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "in.docx"));
  const std::string report = docxtest::readFile(dir_ / "report.json");
  EXPECT_NE(report.find("\"status\": \"no-placeholders\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"reason\": \"unexpected status 404\""), std::string::npos) << report;
}

// A 24-bit BMP of 3 x 2 pixels, bottom-up, its rows padded to 4 bytes.
std::string bmpBytes() {
  const auto le = [](std::uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  const std::string row = std::string(9, '\x7f') + std::string(3, '\0');
  const std::string pixels = row + row;
  return "BM" + le(54 + static_cast<std::uint32_t>(pixels.size()), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(3, 4) +
         le(2, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(static_cast<std::uint32_t>(pixels.size()), 4) +
         le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4) + pixels;
}

TEST_F(EmbedLinkedRun, AConvertedPictureIsEmbeddedAsPng) {
  server_.route("/photo.bmp", testnet::okReply(bmpBytes(), "image/bmp"));
  DocxBuilder builder;
  builder.relationship("rId11", kImageType, server_.url("/photo.bmp"), kExternal).body(paragraph(drawing("rId11")));
  builder.writeTo(dir_ / "in.docx");

  // Without -convert a BMP is no picture a document shows: it stays linked,
  // and nothing was embedded.
  ChildResult result = fill({"-embed-linked"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Image download queue: 1\n");
  EXPECT_NE(result.err.find("图片写入失败：" + server_.url("/photo.bmp") + " (load image metadata "), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "in.docx"));

  result = fill({"-embed-linked", "-convert"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(relationshipsOf("word/_rels/document.xml.rels").at("rId3"), "media/image1.png");
  const std::string png = docxtest::readEntry(dir_ / "docs" / "in.docx", "word/media/image1.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x03\0\0\0\x02", 8));  // 3 x 2 pixels
  // Once per run: the second run found the picture in the cache.
  EXPECT_EQ(server_.requestCount("/photo.bmp"), 1u);
}

TEST_F(EmbedLinkedRun, FileLinksAreReadOnlyFromThePicturesFolder) {
  fs::create_directory(dir_ / "pictures");
  docxtest::writeFile(dir_ / "pictures" / "local.png", docxtest::pngBytes(12, 12));
  docxtest::writeFile(dir_ / "outside.png", docxtest::pngBytes(14, 14));
  const std::string outside = "file://" + (dir_ / "outside.png").string();
  DocxBuilder builder;
  builder.relationship("rId11", kImageType, "local.png", kExternal)
      .relationship("rId12", kImageType, outside, kExternal)
      .relationship("rId13", kImageType, "/etc/passwd", kExternal)
      .body(paragraph(drawing("rId11") + drawing("rId12") + drawing("rId13")));
  builder.writeTo(dir_ / "in.docx");
  const ChildResult result = fill({"-embed-linked", "-pictures", "pictures"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "Image download queue: 3\n成功下载的图片数量/总数量：1/3\n输出文件相对路径：docs/in.docx\n");
  // The file outside the folder fails as a placeholder's would; the path
  // the folder's rules take for an address is no web address.
  EXPECT_NE(result.err.find("图片下载失败：" + outside + " ("), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("图片下载失败：/etc/passwd (local file not read: files are read only from the -pictures "
                            "folder)\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(server_.requestCount(), 0u);
  auto document = docxtest::parseEntry(dir_ / "docs" / "in.docx", "word/document.xml");
  pugi::xpath_node_set blips = document->select_nodes("//a:blip");
  ASSERT_EQ(blips.size(), 3u);
  const std::string embedded = blips[0].node().attribute("r:embed").value();
  ASSERT_FALSE(embedded.empty());
  EXPECT_TRUE(docxtest::readEntry(dir_ / "docs" / "in.docx", "word/" + relationshipsOf("word/_rels/document.xml.rels")
                                                                          .at(embedded)) == docxtest::pngBytes(12, 12));
  EXPECT_STREQ(blips[1].node().attribute("r:link").value(), "rId12");
  EXPECT_STREQ(blips[2].node().attribute("r:link").value(), "rId13");
}

}  // namespace
}  // namespace imgfill
