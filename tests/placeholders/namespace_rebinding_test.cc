// Pictures and text runs put into documents that bind the prefixes of the
// inserted markup (w, r, wp, a, pic) to other namespaces, on the root or on
// an element around the placeholder, or that play with the default
// namespace. The saved parts are read with a namespace resolution of the
// test's own (declarations carried down the tree), so every element is
// judged by the namespace a reader gives it, not by its prefix.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "placeholders/filled_document.h"
#include "placeholders/rewriting.h"
#include "placeholders/scanner.h"
#include "support/docx/fixture.h"
#include "support/reader/document_reader.h"

namespace imgfill {
namespace {

using placeholderstest::LinkFailures;
using placeholderstest::LinkFiles;

using docxtest::DocxBuilder;
using docxtest::TempDir;
using placeholderstest::OpenedDocument;

const std::string kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
const std::string kOther = "urn:example:other";

std::string declare(const std::string& prefix, const std::string& name) {
  return " xmlns" + (prefix.empty() ? std::string() : ":" + prefix) + "=\"" + name + "\"";
}

// One element as a reader names it: "{namespace}local", or "{?prefix}local"
// for a prefix that nothing declares.
struct Named {
  std::string name;
  pugi::xml_node node;
  std::map<std::string, std::string> scope;  // prefix -> namespace, "" the default
};

std::string expand(const std::string& qualified, const std::map<std::string, std::string>& scope,
                   bool attribute) {
  const std::size_t colon = qualified.find(':');
  const std::string prefix = colon == std::string::npos ? "" : qualified.substr(0, colon);
  const std::string local = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
  if (prefix.empty() && attribute) return local;
  if (prefix == "xml") return "{xml}" + local;
  const auto bound = scope.find(prefix);
  if (bound == scope.end()) return prefix.empty() ? local : "{?" + prefix + "}" + local;
  return "{" + bound->second + "}" + local;
}

// Every element below `root` in document order, each with the bindings in
// force inside it: the declarations met on the way down.
void collect(pugi::xml_node node, std::map<std::string, std::string> scope, std::vector<Named>& out) {
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string name = a.name();
    if (name == "xmlns") scope[""] = a.value();
    if (name.rfind("xmlns:", 0) == 0) scope[name.substr(6)] = a.value();
  }
  out.push_back({expand(node.name(), scope, false), node, scope});
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element) collect(child, scope, out);
  }
}

std::vector<Named> resolve(const pugi::xml_document& part) {
  std::vector<Named> out;
  collect(part.document_element(), {}, out);
  return out;
}

// The text of the runs a reader sees in the paragraph (w:t of w:r in the
// word namespace), one entry per run, and "<picture>" for a run with a
// drawing.
std::vector<std::string> runsOf(const std::vector<Named>& all, pugi::xml_node paragraph) {
  std::vector<std::string> out;
  for (const Named& e : all) {
    if (e.node.parent() != paragraph || e.name != "{" + kW + "}r") continue;
    std::string text;
    bool picture = false;
    for (const Named& inner : all) {
      if (inner.node.parent() != e.node) continue;
      if (inner.name == "{" + kW + "}drawing") picture = true;
      if (inner.name == "{" + kW + "}t") text += inner.node.text().get();
    }
    out.push_back(picture ? "<picture>" : text);
  }
  return out;
}

// What a reader must find in a placed picture: every element of the run
// that holds it, in document order.
std::vector<std::string> expectedPictureRun() {
  const std::vector<std::pair<std::string, std::string>> names = {
      {kW, "r"},          {kW, "drawing"},       {kWp, "inline"},       {kWp, "extent"},
      {kWp, "docPr"},     {kWp, "cNvGraphicFramePr"}, {kA, "graphicFrameLocks"}, {kA, "graphic"},
      {kA, "graphicData"}, {kPic, "pic"},        {kPic, "nvPicPr"},     {kPic, "cNvPr"},
      {kPic, "cNvPicPr"}, {kA, "picLocks"},      {kPic, "blipFill"},    {kA, "blip"},
      {kA, "stretch"},    {kA, "fillRect"},      {kPic, "spPr"},        {kA, "xfrm"},
      {kA, "ext"},        {kA, "prstGeom"}};
  std::vector<std::string> out;
  for (const auto& [ns, local] : names) out.push_back("{" + ns + "}" + local);
  return out;
}

struct Shape {
  const char* name;
  std::string documentXml;  // the whole main part; empty: the builder's
  std::string rootAttributes;
  std::string body;
  std::string headerXml;    // inner XML of a header holding the placeholder
  bool defaultScanFinds;    // false: only -deep-scan reaches the placeholder
};

const std::string kText = "before [图:pic] after";

std::string ordinaryRoot() { return declare("w", kW) + declare("r", kR) + declare("wp", kWp); }

std::string plainRun(const std::string& w = "w") {
  return "<" + w + ":r><" + w + ":t>" + kText + "</" + w + ":t></" + w + ":r>";
}

std::vector<Shape> shapes() {
  const std::string other = kOther;
  return {
      {"ordinary", "", ordinaryRoot(), "<w:p>" + plainRun() + "</w:p>", "", true},
      {"root binds wp elsewhere", "", declare("w", kW) + declare("r", kR) + declare("wp", other),
       "<w:p>" + plainRun() + "</w:p>", "", true},
      {"root binds r elsewhere", "", declare("w", kW) + declare("r", other) + declare("wp", kWp),
       "<w:p>" + plainRun() + "</w:p>", "", true},
      {"root binds w elsewhere, word as ns0",
       "<ns0:document" + declare("ns0", kW) + declare("w", other) + "><ns0:body><ns0:p>" + plainRun("ns0") +
           "</ns0:p></ns0:body></ns0:document>",
       "", "", "", true},
      {"root binds w, r and wp elsewhere, word as the default namespace",
       "<document" + declare("", kW) + declare("w", other) + declare("r", other) + declare("wp", other) +
           "><body><p><r><t>" + kText + "</t></r></p></body></document>",
       "", "", "", true},
      {"word as the default namespace, no prefix declared",
       "<document" + declare("", kW) + "><body><p><r><t>" + kText + "</t></r></p></body></document>", "", "", "",
       true},
      {"paragraph binds wp and r elsewhere", "", ordinaryRoot(),
       "<w:p" + declare("wp", other) + declare("r", other) + ">" + plainRun() + "</w:p>", "", true},
      {"paragraph binds w elsewhere",
       "<ns0:document" + declare("ns0", kW) + "><ns0:body><ns0:p" + declare("w", other) + ">" + plainRun("ns0") +
           "</ns0:p></ns0:body></ns0:document>",
       "", "", "", true},
      {"paragraph binds a and pic elsewhere", "", ordinaryRoot(),
       "<w:p" + declare("a", other) + declare("pic", other) + ">" + plainRun() + "</w:p>", "", true},
      {"paragraph takes another default namespace", "", ordinaryRoot(),
       "<w:p" + declare("", other) + ">" + plainRun() + "</w:p>", "", true},
      {"run declares its own prefixes", "", ordinaryRoot(),
       "<w:p><ns1:r" + declare("ns1", kW) + declare("w", other) + "><ns1:rPr><ns1:b/></ns1:rPr><ns1:t>" + kText +
           "</ns1:t></ns1:r></w:p>",
       "", true},
      {"hyperlink binds wp and r elsewhere", "", ordinaryRoot(),
       "<w:p><w:hyperlink w:anchor=\"x\"" + declare("wp", other) + declare("r", other) + ">" + plainRun() +
           "</w:hyperlink></w:p>",
       "", false},
      {"header paragraph binds wp elsewhere", "", ordinaryRoot(), "<w:p><w:r><w:t>body</w:t></w:r></w:p>",
       "<w:p" + declare("wp", other) + ">" + plainRun() + "</w:p>", false},
  };
}

DocxBuilder builderOf(const Shape& shape) {
  DocxBuilder builder;
  builder.rootAttributes(shape.rootAttributes).body(shape.body);
  if (!shape.documentXml.empty()) {
    builder.part("word/document.xml", docxtest::kXmlDeclaration + shape.documentXml);
  }
  if (!shape.headerXml.empty()) builder.header("header1.xml", shape.headerXml);
  return builder;
}

Status fill(docx::Document& document, bool deep, const LinkFiles& images) {
  std::vector<PictureNotPlaced> notPlaced;
  const RewriteOptions options;
  IMGFILL_ASSIGN_OR_RETURN(const PlaceholderScan scan,
                           collectPlaceholders(document, deep ? ScanReach::Everywhere : ScanReach::BodyRuns));
  const LinkPictures pictures = placeholderstest::picturesFor(scan.urls, images);
  for (const ParagraphText& record : scan.paragraphs) {
    IMGFILL_RETURN_IF_ERROR(applyReplacements(document, options, record, pictures, notPlaced));
  }
  for (const PictureNotPlaced& picture : notPlaced) {
    ADD_FAILURE() << "not placed: " << picture.link << " (" << picture.error.message() << ")";
  }
  return {};
}

// The image relationships of a saved part: id -> target.
std::map<std::string, std::string> imageTargets(const std::filesystem::path& docx, const std::string& part) {
  const std::string rels = "word/_rels/" + part.substr(std::string("word/").size()) + ".rels";
  std::map<std::string, std::string> out;
  auto parsed = docxtest::parseEntry(docx, rels);
  if (!parsed) return out;
  for (pugi::xml_node r : parsed->document_element().children("Relationship")) {
    if (std::string(r.attribute("Type").value()) == docxtest::kImageType) {
      out[r.attribute("Id").value()] = r.attribute("Target").value();
    }
  }
  return out;
}

// Checks, as a reader resolves the names, that `part` of the saved `docx`
// holds exactly one placed picture, between the text pieces around the
// placeholder, whose blip names an image relationship of the part.
void expectPictureShows(const std::filesystem::path& docx, const std::string& part) {
  auto parsed = docxtest::parseEntry(docx, part);
  ASSERT_TRUE(parsed);
  const std::vector<Named> all = resolve(*parsed);
  for (const Named& e : all) {
    EXPECT_EQ(e.name.find("{?"), std::string::npos) << "undeclared prefix: " << e.name;
    for (pugi::xml_attribute a : e.node.attributes()) {
      if (std::string(a.name()).rfind("xmlns", 0) == 0) continue;
      EXPECT_EQ(expand(a.name(), e.scope, true).find("{?"), std::string::npos) << "undeclared prefix: " << a.name();
    }
  }

  std::vector<const Named*> drawings;
  for (const Named& e : all) {
    if (e.name.ends_with("}drawing") || e.name == "drawing") drawings.push_back(&e);
  }
  ASSERT_EQ(drawings.size(), 1u);
  const pugi::xml_node pictureRun = drawings[0]->node.parent();
  std::vector<std::string> seen;
  std::string embed;
  for (const Named& e : all) {
    bool inside = false;
    for (pugi::xml_node n = e.node; n; n = n.parent()) inside = inside || n == pictureRun;
    if (!inside) continue;
    seen.push_back(e.name);
    for (pugi::xml_attribute a : e.node.attributes()) {
      if (e.name == "{" + kA + "}blip" && expand(a.name(), e.scope, true) == "{" + kR + "}embed") embed = a.value();
    }
  }
  EXPECT_EQ(seen, expectedPictureRun());
  const auto targets = imageTargets(docx, part);
  ASSERT_EQ(targets.count(embed), 1u) << "r:embed \"" << embed << "\" names no image relationship";
  EXPECT_EQ(targets.at(embed), "media/image1.png");

  const std::vector<std::string> runs = runsOf(all, pictureRun.parent());
  EXPECT_EQ(runs, (std::vector<std::string>{"before ", "<picture>", " after"}));
}

TEST(NamespaceRebinding, InsertedMarkupMeansTheRightNamesWhereverItLands) {
  TempDir dir;
  docxtest::writeFile(dir / "pic.png", docxtest::pngBytes(4, 2));
  const LinkFiles images{{"pic", (dir / "pic.png").string()}};
  for (const Shape& shape : shapes()) {
    for (bool deep : {false, true}) {
      if (!deep && !shape.defaultScanFinds) continue;
      SCOPED_TRACE(std::string(shape.name) + (deep ? ", deep scan" : ", default scan"));
      OpenedDocument doc(builderOf(shape));
      ASSERT_TRUE(doc.ok());
      ASSERT_TRUE(fill(doc.document(), deep, images));
      const auto out = dir / "out.docx";
      ASSERT_TRUE(doc.saveAndParse(out));
      expectPictureShows(out, shape.headerXml.empty() ? "word/document.xml" : "word/header1.xml");
    }
  }
}

// Where the prefixes mean what the markup needs, nothing is declared on the
// inserted elements: ordinary documents come out as before.
TEST(NamespaceRebinding, OrdinaryDocumentsGetNoDeclarationsOnInsertedElements) {
  TempDir dir;
  docxtest::writeFile(dir / "pic.png", docxtest::pngBytes(4, 2));
  const LinkFiles images{{"pic", (dir / "pic.png").string()}};
  for (const Shape& shape : shapes()) {
    const std::string name = shape.name;
    if (name != "ordinary" && name != "word as the default namespace, no prefix declared" &&
        name != "paragraph binds a and pic elsewhere") {
      continue;
    }
    SCOPED_TRACE(name);
    OpenedDocument doc(builderOf(shape));
    ASSERT_TRUE(doc.ok());
    ASSERT_TRUE(fill(doc.document(), false, images));
    auto saved = doc.saveAndParse(dir / "out.docx");
    ASSERT_TRUE(saved);
    pugi::xml_node drawing = saved->select_node("//*[local-name()='drawing']").node();
    ASSERT_TRUE(drawing);
    for (pugi::xml_node run : drawing.parent().parent().children()) {
      for (pugi::xml_attribute a : run.attributes()) {
        EXPECT_NE(std::string(a.name()).rfind("xmlns", 0), 0u) << run.name() << " " << a.name();
      }
    }
    pugi::xml_node inl = drawing.first_child();
    EXPECT_STREQ(inl.first_attribute().name(), "xmlns:a");
  }
}

// A real reader shows the picture of a document whose root binds every
// prefix of the picture's markup elsewhere.
TEST(NamespaceRebinding, LibreOfficeShowsThePictureOfADocumentWithRebindingsOnItsRoot) {
  IMGFILL_REQUIRE_TOOLS("soffice", "pdftotext", "pdfimages");
  TempDir dir;
  docxtest::writeFile(dir / "pic.png", docxtest::pngBytes(48, 24, 0xcc3333));
  const LinkFiles images{{"pic", (dir / "pic.png").string()}};
  const std::string other = kOther;
  DocxBuilder builder;
  builder.part("word/document.xml",
               docxtest::kXmlDeclaration + ("<ns0:document" + declare("ns0", kW) + declare("w", other) +
                                            declare("r", other) + declare("wp", other) + "><ns0:body><ns0:p" +
                                            declare("a", other) + declare("pic", other) + ">" + plainRun("ns0") +
                                            "</ns0:p></ns0:body></ns0:document>"));
  OpenedDocument doc(builder);
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(fill(doc.document(), false, images));
  ASSERT_TRUE(doc.saveAndParse(dir / "out.docx"));

  const std::filesystem::path pdf = readertest::convertToPdf(dir / "out.docx", dir.path(), dir / "lo");
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = readertest::pdfText(pdf);
  EXPECT_NE(text.find("before"), std::string::npos) << text;
  EXPECT_NE(text.find("after"), std::string::npos) << text;
  const readertest::PdfImages listed = readertest::listPdfImages(pdf);
  int ours = 0;
  for (const readertest::ListedImage& image : listed.images) {
    if (image.width == 48 && image.height == 24) ++ours;
  }
  EXPECT_EQ(ours, 1) << listed.listing;
}

}  // namespace
}  // namespace imgfill
