// Documents that only link to their pictures, filled with -embed-linked and
// then read offline by a real word processor: LibreOffice converts each to
// PDF after the picture server has stopped, and `pdfimages -list` must show
// every picture, with its own pixels, at the size the document gives it.
// Slow; skipped where the tools are not installed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_helpers.h"
#include "support/docx/fixture.h"
#include "support/docx/linked_pictures.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"
#include "support/reader/document_reader.h"

namespace imgfill::e2e {
namespace {

using docxtest::DocxBuilder;
using docxtest::kImageType;
using docxtest::paragraph;
using docxtest::TempDir;

using docxtest::kExternal;
using docxtest::kLinkedPictureRoot;
constexpr std::int64_t kEmuPerInch = 914400;

// A picture as Word writes one inserted in a line, `inches` wide and half
// as high, its blip with `blipAttributes`.
std::string wordPicture(const std::string& blipAttributes, double inches, int id) {
  const std::string cx = std::to_string(static_cast<std::int64_t>(inches * kEmuPerInch));
  const std::string cy = std::to_string(static_cast<std::int64_t>(inches * kEmuPerInch / 2));
  const std::string n = std::to_string(id);
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" + cx +
         "\" cy=\"" + cy + "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"" + n +
         "\" name=\"Picture " + n + "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/>"
         "</wp:cNvGraphicFramePr><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" +
         n + "\" name=\"Picture " + n + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip " + blipAttributes +
         "/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
         "</a:graphic></wp:inline></w:drawing></w:r>";
}

std::string textRun(const std::string& text) { return docxtest::run(text); }

// A picture served, and how the PDF must show it.
struct Shown {
  std::string path;  // on the server
  std::int64_t widthPx, heightPx;
  double widthMM, heightMM;
};

class ReaderEmbedLinked : public ::testing::Test {
 protected:
  void SetUp() override {
    IMGFILL_REQUIRE_TOOLS("soffice", "pdfimages", "python3");
    const std::vector<std::pair<std::string, std::uint32_t>> served = {
        {"/lo.png", 0xcc3333}, {"/word.png", 0x33cc33}, {"/fresh.png", 0x3333cc},
        {"/vml.png", 0xcccc33}, {"/field.png", 0xcc33cc}, {"/simple.png", 0x33cccc}};
    const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {"/lo.png", {40, 20}}, {"/word.png", {64, 32}}, {"/fresh.png", {48, 24}},
        {"/vml.png", {60, 30}}, {"/field.png", {80, 40}}, {"/simple.png", {96, 48}}};
    for (const auto& [path, colour] : served) {
      server_.route(path, testnet::okReply(docxtest::pngBytes(sizes.at(path).first, sizes.at(path).second, colour),
                                           "image/png"));
    }
  }

  std::string url(const std::string& path) const { return server_.url(path); }

  // Fills `input` with -embed-linked; the output's path.
  fs::path fill(const std::string& input, int links) {
    auto result = proctest::runImgfill({"-embed-linked", "-in", input}, dir_.path(), proctest::directEnvironment());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, reportFor(links, links, "docs/" + input));
    EXPECT_EQ(result.err, "");
    return dir_ / "docs" / input;
  }

  // The pictures of `pdf` (masks left out), in order.
  std::vector<readertest::ListedImage> pictures(const fs::path& pdf, std::string& listing) {
    const readertest::PdfImages all = readertest::listPdfImages(pdf);
    listing = all.listing;
    std::vector<readertest::ListedImage> images;
    for (const auto& image : all.images) {
      if (image.type == "image") images.push_back(image);
    }
    return images;
  }

  // Converts `docx` to PDF (the server must be stopped) and expects exactly
  // `shown`, in order.
  void expectShown(const fs::path& docx, const std::vector<Shown>& shown) {
    const fs::path pdf = readertest::convertToPdf(docx, dir_ / ("pdf-" + docx.stem().string()), dir_ / "lo");
    ASSERT_TRUE(fs::exists(pdf));
    std::string listing;
    const std::vector<readertest::ListedImage> listed = pictures(pdf, listing);
    ASSERT_EQ(listed.size(), shown.size()) << listing;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(shown[i].path);
      EXPECT_EQ(listed[i].width, shown[i].widthPx) << listing;
      EXPECT_EQ(listed[i].height, shown[i].heightPx) << listing;
      ASSERT_GT(listed[i].xPpi, 0);
      ASSERT_GT(listed[i].yPpi, 0);
      const double width = static_cast<double>(listed[i].width) / listed[i].xPpi * 25.4;
      const double height = static_cast<double>(listed[i].height) / listed[i].yPpi * 25.4;
      // pdfimages rounds the resolution to whole pixels per inch.
      EXPECT_NEAR(width, shown[i].widthMM, shown[i].widthMM * 0.5 / listed[i].xPpi + 0.1) << listing;
      EXPECT_NEAR(height, shown[i].heightMM, shown[i].heightMM * 0.5 / listed[i].yPpi + 0.1) << listing;
    }
  }

  // Opened by python-docx, which reads every picture's bytes: the number
  // of inline pictures in the body; -1 when it fails. The Debian package
  // serves the system's interpreter, which need not be the first python3
  // on PATH.
  int inlineShapesByPythonDocx(const fs::path& docx) {
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const auto result = readertest::runTool(
        python,
        {"-c",
         "import sys, docx\n"
         "d = docx.Document(sys.argv[1])\n"
         "for s in d.inline_shapes:\n"
         "    assert d.part.related_parts[s._inline.graphic.graphicData.pic.blipFill.blip.embed].blob\n"
         "print(len(d.inline_shapes))",
         docx.string()},
        dir_.path());
    if (result.exitStatus != 0 || result.out.empty()) return -1;
    return std::stoi(result.out);
  }

  TempDir dir_;
  testnet::TestServer server_;
};

TEST_F(ReaderEmbedLinked, ADocumentLibreOfficeSavesWithALinkedPicture) {
  // Insert, Image with "Link": a frame of 2 x 1 in whose image is only the
  // address.
  docxtest::writeFile(dir_ / "saved.fodt",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.3\" "
                      "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
                      "<text:p>Before the picture.</text:p><text:p><draw:frame draw:name=\"Image1\" "
                      "text:anchor-type=\"as-char\" svg:width=\"2in\" svg:height=\"1in\"><draw:image xlink:href=\"" +
                          url("/lo.png") +
                          "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>"
                          "</text:p><text:p>After the picture.</text:p></office:text></office:body></office:document>");
  readertest::runTool("soffice",
                      {"--headless", "--norestore", "-env:UserInstallation=file://" + (dir_ / "lo").string(),
                       "--convert-to", "docx", "--outdir", dir_.path().string(), (dir_ / "saved.fodt").string()},
                      dir_.path(), std::chrono::seconds(240));
  ASSERT_TRUE(fs::exists(dir_ / "saved.docx"));
  // LibreOffice saved the link, not the picture.
  const std::string rels = docxtest::readEntry(dir_ / "saved.docx", "word/_rels/document.xml.rels");
  ASSERT_NE(rels.find("TargetMode=\"External\""), std::string::npos) << rels;
  ASSERT_NE(docxtest::readEntry(dir_ / "saved.docx", "word/document.xml").find("r:link="), std::string::npos);

  const fs::path out = fill("saved.docx", 1);
  server_.stop();
  EXPECT_EQ(inlineShapesByPythonDocx(out), 1);
  expectShown(out, {{"/lo.png", 40, 20, 50.8, 25.4}});
  // Offline, the document as LibreOffice saved it shows nothing.
  expectShown(dir_ / "saved.docx", {});
}

TEST_F(ReaderEmbedLinked, WordShapedDocumentsOfEveryLinkedForm) {
  const std::string instruction = " INCLUDEPICTURE \"" + url("/field.png") + "\" \\* MERGEFORMATINET \\d ";
  struct Fixture {
    std::string name;
    DocxBuilder document;
    int links;
    int inlineShapes;  // in the body, as python-docx counts them
    std::vector<Shown> shown;
  };
  const auto base = [&] {
    DocxBuilder builder;
    builder.rootAttributes(kLinkedPictureRoot).defaultContentType("png", "image/png");
    return builder;
  };
  std::vector<Fixture> fixtures;
  // "Link to File": only the link.
  fixtures.push_back({"link", base()
                                  .relationship("rId11", kImageType, url("/word.png"), kExternal)
                                  .body(paragraph(textRun("Linked: ") + wordPicture("r:link=\"rId11\"", 1.5, 1))),
                      1, 1, {{"/word.png", 64, 32, 38.1, 19.05}}});
  // "Insert and Link": a stored copy (30 x 30) and the link; the fresh
  // picture is shown.
  fixtures.push_back(
      {"insert-and-link",
       base()
           .relationship("rId11", kImageType, url("/fresh.png"), kExternal)
           .relationship("rId12", kImageType, "media/image1.png")
           .part("word/media/image1.png", docxtest::pngBytes(30, 30, 0x00aa00))
           .body(paragraph(textRun("Inserted and linked: ") + wordPicture("r:embed=\"rId12\" r:link=\"rId11\"", 1, 1))),
       1, 1, {{"/fresh.png", 48, 24, 25.4, 12.7}}});
  // A VML picture, 90 x 45 pt, as older documents and pasted HTML carry.
  fixtures.push_back({"vml", base()
                                 .relationship("rId11", kImageType, url("/vml.png"), kExternal)
                                 .body(paragraph("<w:r><w:pict><v:shape id=\"_x0000_i1025\" type=\"#_x0000_t75\" "
                                                 "style=\"width:90pt;height:45pt\"><v:imagedata r:id=\"rId11\" "
                                                 "o:title=\"\"/></v:shape></w:pict></w:r>")),
                      1, 0, {{"/vml.png", 60, 30, 31.75, 15.875}}});
  // INCLUDEPICTURE with \d, its result the linked picture; and one that was
  // never shown, as a simple field.
  fixtures.push_back(
      {"includepicture",
       base()
           .relationship("rId11", kImageType, url("/field.png"), kExternal)
           .body(paragraph("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" +
                           instruction + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
                           wordPicture("r:link=\"rId11\"", 2, 1) + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>") +
                 paragraph("<w:fldSimple w:instr=\" INCLUDEPICTURE &quot;" + url("/simple.png") + "&quot; \\d \">" +
                           textRun("(picture)") + "</w:fldSimple>")),
       2, 1, {{"/field.png", 80, 40, 50.8, 25.4}, {"/simple.png", 96, 48, 25.4, 12.7}}});

  for (Fixture& fixture : fixtures) {
    fixture.document.writeTo(dir_ / (fixture.name + ".docx"));
    fill(fixture.name + ".docx", fixture.links);
  }
  server_.stop();
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const fs::path out = dir_ / "docs" / (fixture.name + ".docx");
    EXPECT_EQ(inlineShapesByPythonDocx(out), fixture.inlineShapes);
    expectShown(out, fixture.shown);
  }
}

}  // namespace
}  // namespace imgfill::e2e
