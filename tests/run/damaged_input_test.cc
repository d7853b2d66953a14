// A damaged input seen from outside: the error line names the document that
// is damaged and the entry, once each, in the reader's own words, also when
// the damage shows only while another file (-out) is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/docx/raw_zip.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::RawArchive;
using docxtest::RawEntry;

struct Case {
  const char* what;
  std::function<void(RawEntry&)> damage;
  const char* entry;
  std::vector<std::string> args;
  std::string err;
};

TEST(DamagedInputTest, ErrorNamesTheDamagedDocumentAndEntry) {
  testnet::TestServer server;
  server.route("/pic.png", testnet::okReply(docxtest::pngBytes(40, 30), "image/png"));
  const std::string text = "[图:" + server.url("/pic.png") + "]";
  const std::string old = std::string(3000, 'p') + "picture";

  const Case cases[] = {
      {"a media entry's CRC, written elsewhere", [](RawEntry& e) { e.crc ^= 1; }, "word/media/old.bin",
       {"-in", "in.docx", "-out", "result.docx"},
       "save document result.docx: copy from in.docx: read word/media/old.bin: CRC error\n"},
      {"a media entry's CRC, written over the input", [](RawEntry& e) { e.crc ^= 1; }, "word/media/old.bin",
       {"-in", "in.docx"}, "save document docs/in.docx: copy from in.docx: read word/media/old.bin: CRC error\n"},
      {"a media entry's compressed data", [](RawEntry& e) { e.data.assign(e.data.size(), '\xff'); },
       "word/media/old.bin", {"-in", "in.docx", "-out", "result.docx"},
       "save document result.docx: copy from in.docx: read word/media/old.bin: compressed data damaged\n"},
      {"a part's compressed data", [](RawEntry& e) { e.data.assign(e.data.size(), '\xff'); }, "word/styles.xml",
       {"-in", "in.docx", "-out", "result.docx"},
       "open document in.docx: read word/styles.xml: compressed data damaged\n"},
      {"a part's local header", [](RawEntry& e) { e.localName = "word/other.xml"; }, "word/styles.xml",
       {"-in", "in.docx"}, "open document in.docx: read word/styles.xml: local header does not match the central directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    docxtest::TempDir dir;
    RawArchive archive;
    archive.entries = docxtest::packageEntries(
        docxtest::DocxBuilder().body(docxtest::textParagraph(text)).media("old.bin", old));
    bool damaged = false;
    for (RawEntry& e : archive.entries) {
      if (e.name != c.entry) continue;
      if (e.method == 0) e = docxtest::deflatedEntry(e.name, std::string(e.data));
      c.damage(e);
      damaged = true;
    }
    ASSERT_TRUE(damaged);
    docxtest::writeFile(dir / "in.docx", archive.bytes());

    std::vector<std::string> args = {"-retry", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const proctest::ChildResult result = proctest::runImgfill(args, dir.path(), proctest::directEnvironment());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "result.docx"));
  }
}

}  // namespace
}  // namespace imgfill
