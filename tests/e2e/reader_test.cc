// A real reader proves the output: documents filled by the built tool are
// converted to PDF by LibreOffice, and poppler's tools find every placed
// picture, in order, at the size it should be shown, with the text around
// it. Slow (a word processor starts per document); skipped where the tools
// are not installed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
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
    IMGFILL_REQUIRE_TOOLS("soffice", "pdfimages", "pdftotext", "pdftoppm", "python3");
    for (const char* name : {"chart.png", "photo.jpg", "badge.gif", "banner.png"}) {
      pictures_[name] = docxtest::readFile(kSourceDir / "examples" / "pictures" / name);
      server_.route(std::string("/") + name, testnet::okReply(pictures_[name], ""));
    }
    proxy_.mapHost(kPictureHost, server_.port());
  }

  std::string link(const std::string& name) const { return "http://" + kPictureHost + "/" + name; }

  // Fills `input` (in the temp dir) with the built tool, options first;
  // the output path.
  fs::path fill(const std::string& input, const std::string& expectedReport,
                std::vector<std::string> options = {},
                const std::optional<std::string>& expectedErr = std::nullopt) {
    options.insert(options.end(), {"-in", input});
    auto result = proctest::runImgfill(options, dir_.path(), proxiedEnvironment(proxy_.url(), std::nullopt));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, expectedReport);
    if (expectedErr) {
      EXPECT_EQ(result.err, *expectedErr);
    }
    return dir_ / "docs" / input;
  }

  // python-docx opens `docx` and counts the inline pictures of its main
  // part (table cells and text boxes included); -1 when it cannot open it.
  // The Debian package serves the system's interpreter, which need not be
  // the first python3 on PATH.
  int inlineShapesByPythonDocx(const fs::path& docx) {
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    auto result = readertest::runTool(
        python, {"-c", "import sys, docx; print(len(docx.Document(sys.argv[1]).inline_shapes))", docx.string()},
        dir_.path());
    if (result.exitStatus != 0) return -1;
    return std::stoi(result.out);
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

// Pictures from the pictures folder beside downloaded ones, in one
// document: the reader shows every one of them in its place.
TEST_F(ReaderConversion, LocalAndDownloadedPicturesSideBySide) {
  fs::create_directories(dir_ / "pics" / "图表");
  fs::copy_file(kSourceDir / "examples" / "pictures" / "chart.png", dir_ / "pics" / "图表" / "chart.png");
  fs::copy_file(kSourceDir / "examples" / "pictures" / "photo.jpg", dir_ / "pics" / "photo.jpg");
  std::string body;
  for (const std::string& l : {std::string("图表/chart.png"), link("badge.gif"), std::string("./photo.jpg"),
                               link("banner.png"), "file://" + (dir_ / "pics" / "photo.jpg").string()}) {
    body += docxtest::textParagraph("Before " + placeholder(l) + " after.");
  }
  docxtest::DocxBuilder().body(body).writeTo(dir_ / "mixed.docx");
  fs::path out = fill("mixed.docx", reportFor(5, 5, "docs/mixed.docx"), {"-pictures", "pics"}, std::string());
  ASSERT_TRUE(fs::exists(out));
  fs::path pdf = toPdf(out, "mixed");
  ASSERT_TRUE(fs::exists(pdf));
  expectPictures(pdf, {"chart.png", "badge.gif", "photo.jpg", "banner.png", "photo.jpg"});
  expectText(pdf, {"Before", "after."});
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

// Typed text as a word processor keeps it in its own format, for
// LibreOffice to save as .docx: the CJK character takes the East-Asian font,
// so each placeholder comes out as three runs.
std::string typedDocument(const std::string& headerText, const std::vector<std::string>& paragraphs,
                          const std::string& cellText) {
  std::string body;
  for (const auto& p : paragraphs) body += "<text:p>" + docxtest::escapeXml(p) + "</text:p>";
  body += "<table:table table:name=\"T1\"><table:table-column table:number-columns-repeated=\"2\"/><table:table-row>"
          "<table:table-cell><text:p>" + docxtest::escapeXml(cellText) + "</text:p></table:table-cell>"
          "<table:table-cell><text:p>Other cell</text:p></table:table-cell></table:table-row></table:table>"
          "<text:p>End of the typed text.</text:p>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.3\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:font-face-decls>"
         "<style:font-face style:name=\"Liberation Serif\" svg:font-family=\"'Liberation Serif'\"/>"
         "<style:font-face style:name=\"WenQuanYi Zen Hei\" svg:font-family=\"'WenQuanYi Zen Hei'\"/>"
         "</office:font-face-decls><office:styles><style:default-style style:family=\"paragraph\">"
         "<style:text-properties style:font-name=\"Liberation Serif\" style:font-name-asian=\"WenQuanYi Zen Hei\" "
         "fo:language=\"en\" fo:country=\"US\" style:language-asian=\"zh\" style:country-asian=\"CN\"/>"
         "</style:default-style></office:styles><office:master-styles><style:master-page style:name=\"Standard\">"
         "<style:header><text:p>" + docxtest::escapeXml(headerText) + "</text:p></style:header>"
         "</style:master-page></office:master-styles><office:body><office:text>" + body +
         "</office:text></office:body></office:document>";
}

TEST_F(ReaderConversion, ADocumentTypedInLibreOfficeIsFilledWithDeepScan) {
  docxtest::writeFile(dir_ / "typed.fodt",
                      typedDocument("Header " + placeholder(link("badge.gif")),
                                    {"First paragraph " + placeholder(link("chart.png")) + " after the chart.",
                                     "中文段落" + placeholder(link("banner.png")) + "结束。"},
                                    "Cell " + placeholder(link("badge.gif"))));
  readertest::runTool("soffice",
                      {"--headless", "--norestore", "-env:UserInstallation=file://" + (dir_ / "lo").string(),
                       "--convert-to", "docx", "--outdir", dir_.path().string(), (dir_ / "typed.fodt").string()},
                      dir_.path(), std::chrono::seconds(240));
  ASSERT_TRUE(fs::exists(dir_ / "typed.docx"));
  // The placeholders really are split: the default scan finds none of them.
  const std::string saved = docxtest::readEntry(dir_ / "typed.docx", "word/document.xml");
  ASSERT_EQ(saved.find("[图:"), std::string::npos) << saved;

  fill("typed.docx", "", {},
       "提示：typed.docx 中还有 4 个占位符未处理（在表格、文本框、超链接、页眉页脚或脚注中，或被分在多个文本段里），"
       "使用 -deep-scan 可以找到并填充它们\n");
  ASSERT_FALSE(fs::exists(dir_ / "docs" / "typed.docx"));

  fs::path out = fill("typed.docx", reportFor(3, 3, "docs/typed.docx"), {"-deep-scan"}, "");
  ASSERT_TRUE(fs::exists(out));
  EXPECT_EQ(inlineShapesByPythonDocx(out), 3);  // the header's picture is not in the body
  fs::path pdf = toPdf(out, "typed");
  ASSERT_TRUE(fs::exists(pdf));
  // A picture wider than its table cell would be shrunk by the reader; the
  // badge fits.
  expectPictures(pdf, {"badge.gif", "chart.png", "banner.png", "badge.gif"});
  expectText(pdf, {"Header", "First paragraph", "after the chart.", "中文段落", "结束。", "Cell", "Other cell",
                   "End of the typed text."});
  EXPECT_TRUE(readertest::renderFirstPage(pdf));
}

// A text box as current word processors write it: the shape, and the older
// form as its fallback, each holding the same paragraphs.
std::string textBoxParagraph(const std::string& innerParagraphs) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">Box: </w:t></w:r><w:r><mc:AlternateContent>"
         "<mc:Choice Requires=\"wps\"><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" "
         "distR=\"114300\" simplePos=\"0\" relativeHeight=\"251659265\" behindDoc=\"0\" locked=\"0\" "
         "layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\">"
         "<wp:posOffset>0</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\">"
         "<wp:posOffset>0</wp:posOffset></wp:positionV><wp:extent cx=\"3657600\" cy=\"2743200\"/>"
         "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapTopAndBottom/><wp:docPr id=\"30\" name=\"Text Box 30\"/>"
         "<wp:cNvGraphicFramePr/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
         "<a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
         "<wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3657600\" cy=\"2743200\"/>"
         "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
         innerParagraphs +
         "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
         "</mc:Choice><mc:Fallback><w:pict><v:shape id=\"Text Box 30\" o:spid=\"_x0000_s1030\" "
         "type=\"#_x0000_t202\" style=\"width:4in;height:3in\"><v:textbox><w:txbxContent>" +
         innerParagraphs +
         "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
}

TEST_F(ReaderConversion, AWordShapedDocumentIsFilledWithDeepScan) {
  docxtest::DocxBuilder doc = docxtest::realisticDocument();
  const std::string hyperlinkType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
  doc.relationship("rId40", hyperlinkType, link("photo.jpg"), "TargetMode=\"External\"");
  doc.relationship("rId41", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes",
                   "footnotes.xml");
  doc.overrideContentType("/word/footnotes.xml",
                          "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml");
  const std::string chart = placeholder(link("chart.png"));
  std::string added =
      // Spell-check marks, a bookmark, revision ids and an East-Asian font
      // hint split the placeholder over four runs.
      "<w:p w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00A1B2C3\"><w:r w:rsidRPr=\"00D4E5F6\"><w:t xml:space=\"preserve\">"
      "Proofed intro </w:t></w:r><w:r><w:rPr><w:rFonts w:hint=\"eastAsia\"/></w:rPr><w:t>" + chart.substr(0, 4) +
      "</w:t></w:r><w:proofErr w:type=\"spellStart\"/><w:r w:rsidR=\"00C0FFEE\"><w:t>" + chart.substr(4, 10) +
      "</w:t></w:r><w:proofErr w:type=\"spellEnd\"/><w:bookmarkStart w:id=\"7\" w:name=\"_GoBack\"/>"
      "<w:r><w:t xml:space=\"preserve\">" + chart.substr(14) + " proofed tail.</w:t></w:r>"
      "<w:bookmarkEnd w:id=\"7\"/></w:p>"
      // A typed address that became a hyperlink.
      "<w:p><w:r><w:t xml:space=\"preserve\">Linked photo </w:t></w:r><w:r><w:t>[图:</w:t></w:r>"
      "<w:hyperlink r:id=\"rId40\" w:history=\"1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr><w:t>" +
      docxtest::escapeXml(link("photo.jpg")) +
      "</w:t></w:r></w:hyperlink><w:r><w:t xml:space=\"preserve\">] linked tail.</w:t></w:r></w:p>"
      // A table with a picture per cell and a nested table.
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4675\"/>"
      "<w:gridCol w:w=\"4675\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"4675\" w:type=\"dxa\"/></w:tcPr>" +
      docxtest::paragraph(docxtest::run("Cell A " + placeholder(link("badge.gif")))) +
      "</w:tc><w:tc><w:tcPr><w:tcW w:w=\"4675\" w:type=\"dxa\"/></w:tcPr>" +
      docxtest::paragraph(docxtest::run("Cell B " + placeholder(link("badge.gif")))) +
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>"
      "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" +
      docxtest::paragraph(docxtest::run("Nested " + placeholder(link("badge.gif")))) +
      "</w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>" +
      textBoxParagraph(docxtest::paragraph(docxtest::run("Boxed " + placeholder(link("badge.gif"))))) +
      "<w:p><w:r><w:t>Noted text.</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
      "<w:footnoteReference w:id=\"1\"/></w:r></w:p>";
  std::string xml = doc.documentXml();
  std::size_t at = xml.rfind("<w:sectPr");
  ASSERT_NE(at, std::string::npos);
  xml.insert(at, added);
  doc.part("word/document.xml", xml);
  // A logo placeholder in the header, beside the logo the header has.
  std::string header = doc.entries().at("word/header1.xml").bytes;
  header.insert(header.rfind("</w:hdr>"), "<w:p><w:r><w:t xml:space=\"preserve\">Logo </w:t></w:r><w:r><w:t>" +
                                              docxtest::escapeXml(placeholder(link("badge.gif"))) + "</w:t></w:r></w:p>");
  doc.part("word/header1.xml", header);
  doc.part("word/footnotes.xml",
           std::string(docxtest::kXmlDeclaration) +
               "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
               "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
               "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r>"
               "</w:p></w:footnote><w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/>"
               "</w:rPr><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> Footnote " +
               docxtest::escapeXml(placeholder(link("banner.png"))) + "</w:t></w:r></w:p></w:footnote></w:footnotes>");
  doc.writeTo(dir_ / "word.docx");

  fs::path out = fill("word.docx", reportFor(4, 4, "docs/word.docx"), {"-deep-scan"}, "");
  ASSERT_TRUE(fs::exists(out));
  // Body, two cells, the nested cell, and both copies of the text box; the
  // footnote's picture is in its own part.
  EXPECT_EQ(inlineShapesByPythonDocx(out), 7);
  const std::string footnotes = docxtest::readEntry(out, "word/footnotes.xml");
  EXPECT_NE(footnotes.find("<w:drawing"), std::string::npos);
  EXPECT_TRUE(docxtest::hasEntry(out, "word/_rels/footnotes.xml.rels"));
  // Every drawing id stays unique over the whole package.
  std::set<std::string> drawingIds;
  for (const char* part : {"word/document.xml", "word/header1.xml", "word/footnotes.xml"}) {
    auto parsed = docxtest::parseEntry(out, part);
    for (const pugi::xpath_node& docPr : parsed->select_nodes("//*[local-name()='docPr']")) {
      EXPECT_TRUE(drawingIds.insert(docPr.node().attribute("id").value()).second) << docPr.node().attribute("id").value();
    }
  }
  fs::path pdf = toPdf(out, "word");
  ASSERT_TRUE(fs::exists(pdf));
  // The header's own 4 x 4 logo is in the input already. The header, with
  // its new badge, stands on each of the three pages; the reader shows one
  // copy of the text box and draws it, floating, after the footnote.
  expectPictures(pdf,
                 {"badge.gif", "chart.png",                                // page 1
                  "badge.gif", "photo.jpg", "badge.gif", "badge.gif",       // page 2: both cells
                  "badge.gif", "badge.gif", "banner.png", "badge.gif"},     // page 3: nested cell, note, box
                 {PixelSize{4, 4}});
  expectText(pdf, {"Proofed intro", "proofed tail.", "Linked photo", "linked tail.", "Cell A", "Cell B", "Nested",
                   "Box:", "Boxed", "Noted text.", "Footnote", "Header text", "Logo", "Text box words"});
  EXPECT_TRUE(readertest::renderFirstPage(pdf));
}

}  // namespace
}  // namespace imgfill::e2e
