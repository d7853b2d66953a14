// Documents nested far deeper than any word processor writes: the built tool
// must fill them (or refuse them) without running out of stack, with and
// without -deep-scan, and a folder holding one goes on to its other
// documents.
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
using docxtest::TempDir;
using proctest::ChildResult;

std::string repeat(const std::string& text, int times) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// `inner` wrapped `depth` times in `open` ... `close`.
std::string nested(const std::string& open, const std::string& close, const std::string& inner, int depth) {
  return repeat(open, depth) + inner + repeat(close, depth);
}

struct Shape {
  const char* name;
  int depth;
  // The body, given the placeholder's run (<w:r>...</w:r>).
  std::string (*body)(const std::string& placeholderRun, int depth);
  // Whether the default scan (runs directly in body paragraphs) finds it.
  bool foundByDefault;
};

// Each shape at a depth that ended the process with SIGSEGV before the
// walks were made iterative (and before removing a deep run no longer
// left it to the XML library's own recursion).
const Shape kShapes[] = {
    {"content controls around a paragraph", 100000,
     [](const std::string& r, int d) {
       return nested("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", "<w:p>" + r + "</w:p>", d);
     },
     false},
    {"content controls around a run", 100000,
     [](const std::string& r, int d) {
       return "<w:p>" + nested("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", r, d) + "</w:p>";
     },
     false},
    {"custom XML", 100000,
     [](const std::string& r, int d) {
       return nested("<w:customXml w:element=\"x\">", "</w:customXml>", "<w:p>" + r + "</w:p>", d);
     },
     false},
    {"hyperlinks", 100000,
     [](const std::string& r, int d) { return "<w:p>" + nested("<w:hyperlink>", "</w:hyperlink>", r, d) + "</w:p>"; },
     false},
    {"unknown elements", 100000,
     [](const std::string& r, int d) { return nested("<x:e xmlns:x=\"urn:x\">", "</x:e>", "<w:p>" + r + "</w:p>", d); },
     false},
    {"tables", 10000,
     [](const std::string& r, int d) {
       return nested("<w:tbl><w:tr><w:tc>", "<w:p/></w:tc></w:tr></w:tbl>", "<w:p>" + r + "</w:p>", d);
     },
     false},
    {"text boxes", 30000,
     [](const std::string& r, int d) {
       return nested("<w:p><w:r><w:pict><w:txbxContent>", "</w:txbxContent></w:pict></w:r></w:p>",
                     "<w:p>" + r + "</w:p>", d);
     },
     false},
    {"run properties", 1000000,
     [](const std::string& r, int d) {
       // The placeholder's run holds deep properties: the run is removed
       // once its picture is in.
       const std::string deep = "<w:rPr>" + nested("<x:e xmlns:x=\"urn:x\">", "</x:e>", "", d) + "</w:rPr>";
       return "<w:p>" + r.substr(0, 5) + deep + r.substr(5) + "</w:p>";
     },
     true},
    {"text content", 1000000,
     [](const std::string& r, int d) {
       // Elements inside the text element, next to the placeholder's text.
       const std::string close = "</w:t>";
       const std::size_t at = r.find(close);
       return "<w:p>" + r.substr(0, at) + nested("<x:e xmlns:x=\"urn:x\">", "</x:e>", "", d) + r.substr(at) +
              "</w:p>";
     },
     true},
};

class HostileNesting : public ::testing::Test {
 protected:
  void SetUp() override { server_.route("/a.png", testnet::okReply(docxtest::pngBytes(40, 30), "image/png")); }

  std::string placeholderRun() const { return "<w:r><w:t>[图:" + server_.url("/a.png") + "]</w:t></w:r>"; }

  ChildResult fill(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"-retry", "1"});
    return proctest::runImgfill(args, dir, proctest::directEnvironment());
  }

  testnet::TestServer server_;
};

TEST_F(HostileNesting, EveryShapeIsFilledWithAndWithoutDeepScan) {
  const std::string queue = "Image download queue: 1\n成功下载的图片数量/总数量：1/1\n输出文件相对路径：docs/a.docx\n";
  for (const Shape& shape : kShapes) {
    for (const bool deep : {false, true}) {
      SCOPED_TRACE(std::string(shape.name) + (deep ? ", -deep-scan" : ""));
      TempDir dir;
      DocxBuilder().body(shape.body(placeholderRun(), shape.depth)).writeTo(dir / "a.docx");
      const ChildResult result =
          fill(dir.path(), {deep ? "-deep-scan" : "-deep-scan=false", "-in", "a.docx"});
      EXPECT_EQ(result.exitStatus, 0) << result.err.substr(0, 2000);
      if (result.exitStatus != 0) continue;
      if (deep || shape.foundByDefault) {
        EXPECT_EQ(result.out, queue);
        EXPECT_EQ(result.err, "");
        const std::string body = docxtest::readEntry(dir / "docs" / "a.docx", "word/document.xml");
        EXPECT_EQ(countOf(body, "<w:drawing"), 1u);
        EXPECT_EQ(countOf(body, "[图:"), 0u);
      } else {
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("a.docx 中还有 1 个占位符未处理"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(dir / "docs" / "a.docx"));
      }
    }
  }
}

TEST_F(HostileNesting, HyperlinksLeftWithoutTextAreAllDissolved) {
  TempDir dir;
  const std::string body =
      "<w:p>" + nested("<w:hyperlink>", "</w:hyperlink>", placeholderRun(), 50000) + "</w:p>" +
      "<w:p>" + nested("<w:hyperlink>", "</w:hyperlink>", "<w:r><w:t>kept</w:t></w:r>" + placeholderRun(), 3) +
      "</w:p>";
  DocxBuilder().body(body).writeTo(dir / "a.docx");
  const ChildResult result = fill(dir.path(), {"-deep-scan", "-in", "a.docx"});
  ASSERT_EQ(result.exitStatus, 0) << result.err.substr(0, 2000);
  const std::string out = docxtest::readEntry(dir / "docs" / "a.docx", "word/document.xml");
  EXPECT_EQ(countOf(out, "<w:drawing"), 2u);
  // The three around "kept" hold text still; the 50,000 around the picture
  // alone do not.
  EXPECT_EQ(countOf(out, "<w:hyperlink>"), 3u);
}

TEST_F(HostileNesting, AFolderGoesOnPastADeepDocument) {
  TempDir dir;
  const std::string deep = nested("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", "<w:p/>", 100000);
  DocxBuilder().body(deep).writeTo(dir / "a.docx");
  DocxBuilder().body("<w:p>" + placeholderRun() + "</w:p>").writeTo(dir / "b.docx");
  const ChildResult result = fill(dir.path(), {});
  ASSERT_EQ(result.exitStatus, 0) << result.err.substr(0, 2000);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::is_regular_file(dir / "docs" / "b.docx"));
}

}  // namespace
}  // namespace imgfill
