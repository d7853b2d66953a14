// Parts written a piece at a time while the archive is written: the pieces
// make exactly the text written whole, the entry made of them is the one a
// buffer of that text gives, a main part deflated ahead of the save gives
// the same archive, a stream that fails fails the archive, and a part
// larger than the memory left is saved all the same.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "package/document.h"
#include "package/xml_writer.h"
#include "zip/zip_output.h"
#include "platform/pending_file.h"
#include "support/docx/fixture.h"
#include "support/docx/resource_limit.h"

namespace imgfill::docx {
namespace {

using docxtest::TempDir;

// Every kind of node the writer knows, every escape, characters of one to
// four bytes, a CDATA section that must be split, white space outside the
// root (left out), a declaration node (left out) and, every 100 paragraphs,
// a chain of 300 nested elements that closes in one climb. `paragraphs` of
// about 400 bytes each.
std::unique_ptr<pugi::xml_document> mixedTree(int paragraphs) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node declaration = doc->append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  doc->append_child(pugi::node_doctype).set_value("w:document");
  doc->append_child(pugi::node_comment).set_value(" before the root ");
  pugi::xml_node pi = doc->append_child(pugi::node_pi);
  pi.set_name("app-hint");
  pi.set_value("kind=\"draft\"");
  pugi::xml_node root = doc->append_child("w:document");
  root.append_attribute("xmlns:w") = "urn:example:w";
  doc->append_child(pugi::node_pcdata).set_value("\n");
  pugi::xml_node body = root.append_child("w:body");
  for (int i = 0; i < paragraphs; ++i) {
    const std::string n = std::to_string(i);
    pugi::xml_node p = body.append_child("w:p");
    p.append_attribute("w:rsid") = ("a&b<c>\"d'\t\n\r " + n).c_str();
    p.append_attribute("w:empty") = "";
    pugi::xml_node t = p.append_child("w:r").append_child("w:t");
    t.append_attribute("xml:space") = "preserve";
    t.append_child(pugi::node_pcdata)
        .set_value(("a é € 图 😀 &amp; <tag> \"quoted\" 'single' tab\tline\nreturn\r " + n).c_str());
    p.append_child("w:br");
    p.append_child(pugi::node_cdata).set_value(("x]]>y]]>" + n).c_str());
    p.append_child(pugi::node_comment).set_value(("note " + n).c_str());
    pugi::xml_node hint = p.append_child(pugi::node_pi);
    hint.set_name("hint");
    if (i % 2 == 0) hint.set_value(n.c_str());
    if (i % 100 == 0) {
      pugi::xml_node chain = p;
      for (int depth = 0; depth < 300; ++depth) chain = chain.append_child("w:sdt");
      chain.append_child(pugi::node_pcdata).set_value("deep");
    }
  }
  return doc;
}

struct PieceCase {
  const char* what;
  std::size_t pieceSize;
};

TEST(XmlPieces, PiecesMakeTheWholeTextAndItsSizeIsKnownFirst) {
  // A text short enough to be kept once made, and one that is made twice.
  const auto shortTree = mixedTree(2000);
  const auto longTree = mixedTree(12000);
  for (const pugi::xml_document* tree : {shortTree.get(), longTree.get()}) {
    const bool kept = tree == shortTree.get();
    SCOPED_TRACE(kept ? "kept" : "made twice");
    const std::string whole = writeXml(*tree);
    ASSERT_GT(whole.size(), 8 * XmlPieces::kDefaultPieceSize);
    ASSERT_EQ(whole.size() <= XmlPieces::kKeptText, kept);
    std::vector<PieceCase> cases = {
        {"small pieces", 333},
        {"the default", XmlPieces::kDefaultPieceSize},
        {"one piece", whole.size() * 2},
    };
    if (kept) cases.push_back({"a node per piece", 1});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      XmlPieces pieces(*tree, c.pieceSize);
      EXPECT_EQ(pieces.size(), whole.size());
      std::string joined;
      std::vector<std::size_t> sizes;
      for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) {
        joined.append(piece);
        sizes.push_back(piece.size());
      }
      EXPECT_TRUE(pieces.next().empty()) << "the end stays the end";
      EXPECT_EQ(joined, whole);
      ASSERT_FALSE(sizes.empty());
      // A piece ends with the node that fills it; no node of the tree writes
      // more than a few kilobytes at once (300 end tags).
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i + 1 < sizes.size()) {
          ASSERT_GE(sizes[i], c.pieceSize) << "piece " << i;
        }
        ASSERT_LE(sizes[i], c.pieceSize + 4096) << "piece " << i;
      }

      // Read part way, then again from the start, as when an entry is read twice.
      pieces.rewind();
      for (std::size_t i = 0; i < sizes.size() / 2; ++i) pieces.next();
      pieces.rewind();
      joined.clear();
      for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) joined.append(piece);
      EXPECT_EQ(joined, whole);
      // Once more, after the end: the text is made anew where it was kept.
      pieces.rewind();
      joined.clear();
      for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) joined.append(piece);
      EXPECT_EQ(joined, whole);
    }
  }
}

// The archive with the DOS time and date of every entry set to zero, in its
// local header and in the central directory: two writes differ there only.
std::string untimed(std::string zip) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                    static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return zip;
  std::size_t at = u32(end + 16);
  for (std::size_t i = 0, count = u16(end + 10); i < count && at + 46 <= zip.size(); ++i) {
    std::memset(&zip[at + 12], 0, 4);
    const std::size_t local = u32(at + 42);
    if (local + 14 <= zip.size()) std::memset(&zip[local + 10], 0, 4);
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return zip;
}

// What a part added whole from a buffer gives: the reference for the bytes.
void writeFromBuffers(const std::filesystem::path& path,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, text] : entries) {
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1), 0);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

TEST(StreamedParts, EntriesReadBackAsTheWholeTextWithTheHeadersOfABuffer) {
  TempDir dir;
  const auto large = mixedTree(3000);
  const auto small = mixedTree(1);
  const pugi::xml_document empty;
  const std::vector<std::pair<std::string, const pugi::xml_document*>> parts = {
      {"a/large.xml", large.get()}, {"b/small.xml", small.get()}, {"c/empty.xml", &empty}};

  PendingFile file;
  ASSERT_EQ(file.create(dir.path(), ".streamed"), 0);
  {
    auto output = zip::ZipOutput::create(file);
    ASSERT_TRUE(output) << output.error().message();
    for (const auto& [name, tree] : parts) {
      ASSERT_TRUE((*output)->addDeflated(name, std::make_unique<XmlPieces>(*tree)));
    }
    const Status closed = (*output)->close();
    ASSERT_TRUE(closed) << closed.error().message();
  }
  ASSERT_EQ(file.publishNew(dir / "streamed.zip"), 0);

  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& [name, tree] : parts) texts.emplace_back(name, writeXml(*tree));
  ASSERT_GT(texts[0].second.size(), 10 * XmlPieces::kDefaultPieceSize);
  for (const auto& [name, text] : texts) {
    EXPECT_EQ(docxtest::readEntry(dir / "streamed.zip", name), text) << name;
  }
  writeFromBuffers(dir / "buffered.zip", texts);
  const std::string streamed = docxtest::readFile(dir / "streamed.zip");
  const std::string buffered = docxtest::readFile(dir / "buffered.zip");
  EXPECT_EQ(streamed.size(), buffered.size());
  EXPECT_TRUE(untimed(streamed) == untimed(buffered)) << "the archives differ beyond their times";
}

// The text made in steps, each stopping at a node and going on from it, is
// the text made at once; the document element starts as it is told to,
// which is what its attributes are by the end.
TEST(XmlInOrder, StepsMakeTheWholeTextWithTheRootAsItEnds) {
  const auto tree = mixedTree(300);
  pugi::xml_node body = tree->document_element().first_child();
  std::vector<pugi::xml_node> stops;
  std::size_t index = 0;
  for (pugi::xml_node p = body.first_child(); p; p = p.next_sibling(), ++index) {
    if (index % 7 == 0 || index == 1) stops.push_back(p);
  }
  stops.push_back(stops.back());  // the same stop twice
  stops.emplace_back();           // the end

  pugi::xml_document scratch;
  pugi::xml_node ending = scratch.append_copy(tree->document_element());
  ending.append_attribute("xmlns:x") = "urn:example:added";
  XmlInOrder steps(*tree, startTag(ending));
  std::string text;
  for (const pugi::xml_node stop : stops) {
    // Small pieces: the caller takes the text and asks again.
    while (!steps.writeUntil(stop, text, text.size() + 1000)) {
    }
  }
  EXPECT_TRUE(steps.atEnd());
  tree->document_element().append_attribute("xmlns:x") = "urn:example:added";
  EXPECT_EQ(text, writeXml(*tree));
}

// A body of `paragraphs` paragraphs of text, numbered.
std::string numberedBody(int paragraphs) {
  std::string body;
  for (int i = 0; i < paragraphs; ++i) {
    body += docxtest::textParagraph("paragraph " + std::to_string(i) + " " + std::string(i * 53 % 700, 'x'));
  }
  return body;
}

// The main part deflated ahead, in steps, then changed only after the
// last step: the saved archive is the one saved without it, also when the
// document element changed after all (the text is then made afresh).
TEST(StreamedParts, AMainPartDeflatedAheadSavesTheSameArchive) {
  const std::string input = docxtest::DocxBuilder().body(numberedBody(40)).bytes();
  const struct {
    const char* what;
    std::vector<int> stops;  // paragraph indices; -1: the end
    int changed;             // the paragraph changed after the steps, or -1
    bool rootChanged;
  } cases[] = {
      {"no step", {}, 5, false},
      {"one step", {3}, 3, false},
      {"several steps", {3, 10, 10, 27}, 30, false},
      {"to the end", {12, -1}, -1, false},
      {"the root changed after", {3, 10}, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const bool ahead : {false, true}) {
      Result<std::unique_ptr<Document>> doc = Document::openBytes(input);
      ASSERT_TRUE(doc) << doc.error().message();
      std::vector<pugi::xml_node> paragraphs;
      for (pugi::xml_node p = (*doc)->body().first_child(); p; p = p.next_sibling()) paragraphs.push_back(p);
      ASSERT_GE(paragraphs.size(), 40u);
      if (ahead) {
        for (const int stop : c.stops) {
          const Status made = (*doc)->deflateMainPartAhead(stop < 0 ? pugi::xml_node() : paragraphs[stop]);
          ASSERT_TRUE(made) << made.error().message();
        }
      }
      if (c.changed >= 0) {
        pugi::xml_node run = paragraphs[c.changed].append_child("w:r");
        run.append_child("w:t").append_child(pugi::node_pcdata).set_value("changed & <added>");
      }
      if (c.rootChanged) (*doc)->documentElement().append_attribute("xmlns:x") = "urn:example:added";
      const Status saved = (*doc)->save(dir / (ahead ? "ahead.docx" : "at-once.docx"));
      ASSERT_TRUE(saved) << saved.error().message();
    }
    const std::string atOnce = docxtest::readFile(dir / "at-once.docx");
    const std::string ahead = docxtest::readFile(dir / "ahead.docx");
    EXPECT_EQ(ahead.size(), atOnce.size());
    EXPECT_TRUE(untimed(ahead) == untimed(atOnce)) << "the archives differ beyond their times";
    if (c.changed >= 0) {
      EXPECT_NE(docxtest::readEntry(dir / "ahead.docx", "word/document.xml").find("changed &amp; &lt;added&gt;"),
                std::string::npos);
    }
  }
}

// What was deflated ahead is what the save writes: a change before the last
// step (which the caller promised not to make) does not reach the file.
TEST(StreamedParts, TheSaveTakesTheTextDeflatedAhead) {
  TempDir dir;
  Result<std::unique_ptr<Document>> doc =
      Document::openBytes(docxtest::DocxBuilder().body(numberedBody(20)).bytes());
  ASSERT_TRUE(doc) << doc.error().message();
  pugi::xml_node first = (*doc)->body().first_child();
  pugi::xml_node tenth = first;
  for (int i = 0; i < 10; ++i) tenth = tenth.next_sibling();
  ASSERT_TRUE((*doc)->deflateMainPartAhead(tenth));
  first.first_child().first_child().first_child().set_value("too late");
  tenth.first_child().first_child().first_child().set_value("in time");
  ASSERT_TRUE((*doc)->save(dir / "out.docx"));
  const std::string text = docxtest::readEntry(dir / "out.docx", "word/document.xml");
  EXPECT_NE(text.find("paragraph 0 "), std::string::npos);
  EXPECT_EQ(text.find("too late"), std::string::npos);
  EXPECT_NE(text.find("in time"), std::string::npos);
}

// A stream that goes wrong while the archive is written.
class FaultyStream : public zip::PieceStream {
 public:
  enum class Fault { kRunsOutOfMemory, kMakesMoreThanItsSize, kMakesLessThanItsSize };
  explicit FaultyStream(Fault fault) : fault_(fault) {}

  std::uint64_t size() override { return kPieces * kPiece.size(); }
  std::string_view next() override {
    const int pieces = fault_ == Fault::kMakesMoreThanItsSize   ? kPieces + 1
                       : fault_ == Fault::kMakesLessThanItsSize ? kPieces - 1
                                                                : kPieces;
    if (fault_ == Fault::kRunsOutOfMemory && made_ == kPieces / 2) throw std::bad_alloc();
    if (made_ == pieces) return {};
    ++made_;
    return kPiece;
  }
  void rewind() override { made_ = 0; }

 private:
  static constexpr int kPieces = 40;
  static constexpr std::string_view kPiece = "<w:p><w:r><w:t>some text</w:t></w:r></w:p>";
  Fault fault_;
  int made_ = 0;
};

TEST(StreamedParts, AStreamThatGoesWrongFailsTheArchive) {
  const struct {
    const char* what;
    FaultyStream::Fault fault;
  } cases[] = {
      {"runs out of memory", FaultyStream::Fault::kRunsOutOfMemory},
      {"makes more than its size", FaultyStream::Fault::kMakesMoreThanItsSize},
      {"makes less than its size", FaultyStream::Fault::kMakesLessThanItsSize},
  };
  const auto tree = mixedTree(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PendingFile file;
    ASSERT_EQ(file.create(dir.path(), ".faulty"), 0);
    auto output = zip::ZipOutput::create(file);
    ASSERT_TRUE(output);
    ASSERT_TRUE((*output)->addDeflated("a.xml", std::make_unique<XmlPieces>(*tree)));
    ASSERT_TRUE((*output)->addDeflated("b.xml", std::make_unique<FaultyStream>(c.fault)));
    ASSERT_TRUE((*output)->addDeflated("c.xml", std::make_unique<XmlPieces>(*tree)));
    const Status closed = (*output)->close();
    ASSERT_FALSE(closed);
    EXPECT_FALSE(closed.error().message().empty());
  }
}

// The sanitizer reserves terabytes of address space: no limit fits it.
#if defined(__unix__) && !defined(IMGFILL_ADDRESS_SANITIZER)
// Saving needs no room for a part's text: a main part of more than 16 MiB
// is saved with 8 MiB of memory to spare, and reads back whole.
TEST(StreamedParts, APartLargerThanTheMemoryLeftIsSaved) {
  TempDir dir;
  std::string text;
  for (int i = 0; text.size() < 2000; ++i) text += "图 & <b> \"é\" 😀 " + std::to_string(i) + " ";
  const int paragraphs = 8 << 10;
  std::string body;
  for (int i = 0; i < paragraphs; ++i) body += docxtest::textParagraph(text + std::to_string(i));
  docxtest::DocxBuilder().body(body).writeTo(dir / "in.docx");
  body = {};

  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened) << opened.error().message();
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  Status saved;
  {
    const docxtest::ResourceLimit limit(RLIMIT_AS, pages * 4096 + (8u << 20));
    saved = (*opened)->save(dir / "out.docx");
  }
  ASSERT_TRUE(saved) << saved.error().message();
  opened->reset();

  ASSERT_GT(docxtest::readEntry(dir / "out.docx", "word/document.xml").size(), std::size_t{16} << 20);
  auto tree = docxtest::parseEntry(dir / "out.docx", "word/document.xml");
  int seen = 0;
  for (pugi::xml_node p : tree->document_element().child("w:body").children("w:p")) {
    ASSERT_EQ(std::string(p.child("w:r").child_value("w:t")), text + std::to_string(seen)) << "paragraph " << seen;
    ++seen;
  }
  EXPECT_EQ(seen, paragraphs);
}
#endif

}  // namespace
}  // namespace imgfill::docx
