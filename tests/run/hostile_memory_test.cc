// Small packages whose parts inflate to hundreds of megabytes of tiny
// elements (the tree of such a part takes about eleven times its text), or
// that bind a new prefix to the main namespace on every level. The
// built tool runs under an address-space limit of 2 GiB, as `ulimit -v`
// sets it, and must end with a clear error or a correct output, never
// taking more than 1 GB of memory.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"
#include "support/sanitizers.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::DocxBuilder;
using docxtest::TempDir;
using proctest::ChildResult;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A part's text: `head`, then `unit` `count` times, then `tail`.
struct Repeated {
  std::string head;
  std::string unit;
  std::uint64_t count = 0;
  std::string tail;
};

// One entry as it goes into the archive: deflated bytes, CRC and size.
struct Deflated {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

Deflated deflateRepeated(const Repeated& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Deflated out;
  std::string buffer(std::size_t{1} << 16, '\0');
  auto feed = [&](const std::string& piece, int flush) {
    out.crc = static_cast<std::uint32_t>(
        crc32(out.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
    out.size += piece.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.bytes.append(buffer.data(), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
  };
  feed(text.head, Z_NO_FLUSH);
  // Units a mebibyte's worth at a time.
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, kMiB / text.unit.size());
  std::string chunk;
  for (std::uint64_t i = 0; i < perChunk; ++i) chunk += text.unit;
  std::uint64_t left = text.count;
  for (; left >= perChunk; left -= perChunk) feed(chunk, Z_NO_FLUSH);
  std::string rest;
  for (std::uint64_t i = 0; i < left; ++i) rest += text.unit;
  feed(rest + text.tail, Z_FINISH);
  deflateEnd(&z);
  return out;
}

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A plain ZIP archive (no Zip64) of deflated entries, in the given order.
std::string archive(const std::vector<std::pair<std::string, Deflated>>& entries) {
  std::string out;
  std::string directory;
  for (const auto& item : entries) {
    const std::string& name = item.first;
    const Deflated& entry = item.second;
    const auto offset = static_cast<std::uint32_t>(out.size());
    auto common = [&](std::string& to) {
      put16(to, 20);
      put16(to, 0);                    // flags
      put16(to, 8);                    // deflate
      put16(to, 0);                    // time
      put16(to, 0x21);                 // 1980-01-01
      put32(to, entry.crc);
      put32(to, static_cast<std::uint32_t>(entry.bytes.size()));
      put32(to, static_cast<std::uint32_t>(entry.size));
      put16(to, static_cast<std::uint32_t>(name.size()));
      put16(to, 0);                    // extra field
    };
    put32(out, 0x04034b50);
    common(out);
    out += name;
    out += entry.bytes;
    put32(directory, 0x02014b50);
    put16(directory, 20);
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

// The package `builder` makes, with the named parts replaced by repeated
// text (which is never held whole, neither here nor in the archive).
std::string packageWith(const DocxBuilder& builder, const std::map<std::string, Repeated>& large) {
  std::vector<std::pair<std::string, Deflated>> entries;
  std::map<std::string, Deflated> made;  // the same text is deflated once
  for (const auto& [name, fixture] : builder.entries()) {
    if (auto found = large.find(name); found != large.end()) {
      const std::string key = found->second.head + '\n' + found->second.unit + '\n' +
                              std::to_string(found->second.count) + '\n' + found->second.tail;
      if (made.count(key) == 0) made.emplace(key, deflateRepeated(found->second));
      entries.emplace_back(name, made.at(key));
    } else {
      entries.emplace_back(name, deflateRepeated({fixture.bytes, " ", 0, ""}));
    }
  }
  return archive(entries);
}

const std::string kOpenRoot = std::string(docxtest::kXmlDeclaration);

// `count` empty paragraphs, then `last`, in a w:document or a w:hdr.
Repeated emptyParagraphs(const std::string& root, std::uint64_t count, const std::string& last = "") {
  const std::string open = root == "document" ? "<w:document xmlns:w=\"" + std::string(docxtest::kWordNs) + "\"><w:body>"
                                               : "<w:hdr xmlns:w=\"" + std::string(docxtest::kWordNs) + "\">";
  const std::string close = root == "document" ? "</w:body></w:document>" : "</w:hdr>";
  return {kOpenRoot + open, "<w:p/>", count, last + close};
}

class HostileMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(IMGFILL_THREAD_SANITIZER)
    // These tests measure the tool's memory, which the sanitizer's shadow
    // multiplies; the other builds run them.
    GTEST_SKIP() << "memory figures mean nothing under the thread sanitizer";
#endif
    server_.route("/a.png", testnet::okReply(docxtest::pngBytes(40, 30), "image/png"));
  }

  std::string placeholderParagraph() const {
    return "<w:p><w:r><w:t>[图:" + server_.url("/a.png") + "]</w:t></w:r></w:p>";
  }

  ChildResult fill(const fs::path& dir, const std::vector<std::string>& args) {
    proctest::ChildRun run;
    run.program = IMGFILL_EXE;
    run.args = {"-retry", "1"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.workingDir = dir;
    run.env = proctest::directEnvironment();
#if !defined(IMGFILL_ADDRESS_SANITIZER)
    // The sanitizer reserves terabytes of address space: no limit fits it.
    run.addressSpaceLimit = std::uint64_t{2} << 30;
#endif
    return proctest::runChild(run);
  }

  testnet::TestServer server_;
};

#if defined(IMGFILL_ADDRESS_SANITIZER)
// Its shadow memory and the red zones around every block come on top.
constexpr std::uint64_t kPeakLimit = std::uint64_t{1500} * 1000 * 1000;
#else
constexpr std::uint64_t kPeakLimit = 1000 * 1000 * 1000;
#endif
const std::string kRefused = ": the document's parsed XML would take more than 512 MiB\n";

// 250 MiB of "<w:p/>": a tree of about 2.9 GB, from a package of 380 KB.
constexpr std::uint64_t kHugeCount = 250 * kMiB / 6;

TEST_F(HostileMemory, AHugeMainPartIsRefusedWithinTheBudget) {
  TempDir dir;
  const std::string package = packageWith(DocxBuilder(), {{"word/document.xml", emptyParagraphs("document", kHugeCount)}});
  ASSERT_LT(package.size(), 2 * kMiB);
  docxtest::writeFile(dir / "a.docx", package);
  for (const char* deep : {"-deep-scan=false", "-deep-scan"}) {
    SCOPED_TRACE(deep);
    const ChildResult result = fill(dir.path(), {deep, "-in", "a.docx"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "open document a.docx: parse word/document.xml" + kRefused);
    EXPECT_LT(result.peakResidentBytes, kPeakLimit);
  }
}

TEST_F(HostileMemory, HugeHeadersAreCountedOneAtATimeAndRefusedTogether) {
  struct Case {
    const char* name;
    std::uint64_t count;  // empty paragraphs in each of the headers
    int headers;
    const char* failedPart;  // with -deep-scan
  };
  // Four headers that each alone exceed the budget; two that each fit in
  // it but not both at once.
  const Case cases[] = {
      {"four huge headers", kHugeCount, 4, "word/header1.xml"},
      {"two headers that fit one at a time", 30 * kMiB / 6, 2, "word/header2.xml"},
  };
  const std::string queue = "Image download queue: 1\n成功下载的图片数量/总数量：1/1\n输出文件相对路径：docs/a.docx\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    DocxBuilder builder;
    builder.body(placeholderParagraph());
    std::map<std::string, Repeated> large;
    for (int i = 1; i <= c.headers; ++i) {
      const std::string name = "header" + std::to_string(i) + ".xml";
      builder.header(name, "<w:p/>");
      large["word/" + name] = emptyParagraphs("hdr", c.count, placeholderParagraph());
    }
    const std::string package = packageWith(builder, large);
    ASSERT_LT(package.size(), 2 * kMiB);
    docxtest::writeFile(dir / "a.docx", package);

    // Without -deep-scan the headers are parsed only to count what the run
    // leaves: one at a time, and those past the budget count as none.
    const ChildResult counted = fill(dir.path(), {"-in", "a.docx"});
    EXPECT_EQ(counted.exitStatus, 0) << counted.err;
    EXPECT_EQ(counted.out, queue);
    const int fitting = c.count < kHugeCount ? c.headers : 0;
    EXPECT_EQ(counted.err, fitting == 0 ? ""
                                        : "提示：a.docx 中还有 " + std::to_string(fitting) +
                                              " 个占位符未处理（在表格、文本框、超链接、页眉页脚或脚注中，"
                                              "或被分在多个文本段里），使用 -deep-scan 可以找到并填充它们\n");
    EXPECT_LT(counted.peakResidentBytes, kPeakLimit);

    // With it they are all held at once: refused together.
    const ChildResult held = fill(dir.path(), {"-deep-scan", "-in", "a.docx", "-out", "deep.docx"});
    EXPECT_EQ(held.exitStatus, 1);
    EXPECT_EQ(held.out, "");
    EXPECT_EQ(held.err, "open document a.docx: parse " + std::string(c.failedPart) + kRefused);
    EXPECT_LT(held.peakResidentBytes, kPeakLimit);
    EXPECT_FALSE(fs::exists(dir / "deep.docx"));
  }
}

TEST_F(HostileMemory, APrefixBoundAnewOnEveryLevelCostsLittle) {
  // Every level binds one more prefix to the main namespace; the run and
  // its text use the innermost one.
  constexpr int kDepth = 20000;
  std::string open;
  std::string close;
  for (int i = 0; i < kDepth; ++i) {
    open += "<x xmlns:p" + std::to_string(i) + "=\"" + docxtest::kWordNs + "\">";
    close += "</x>";
  }
  const std::string p = "p" + std::to_string(kDepth - 1) + ":";
  const std::string paragraph = "<w:p><" + p + "r><" + p + "t>[图:" + server_.url("/a.png") + "]</" + p + "t></" + p +
                                "r></w:p>";
  TempDir dir;
  DocxBuilder().body(open + paragraph + close).writeTo(dir / "a.docx");

  const ChildResult counted = fill(dir.path(), {"-in", "a.docx"});
  EXPECT_EQ(counted.exitStatus, 0) << counted.err.substr(0, 2000);
  EXPECT_EQ(counted.out, "");
  EXPECT_NE(counted.err.find("a.docx 中还有 1 个占位符未处理"), std::string::npos) << counted.err.substr(0, 2000);
  EXPECT_LT(counted.peakResidentBytes, kPeakLimit);

  const ChildResult filled = fill(dir.path(), {"-deep-scan", "-in", "a.docx"});
  EXPECT_EQ(filled.exitStatus, 0) << filled.err.substr(0, 2000);
  EXPECT_EQ(filled.out, "Image download queue: 1\n成功下载的图片数量/总数量：1/1\n输出文件相对路径：docs/a.docx\n");
  EXPECT_LT(filled.peakResidentBytes, kPeakLimit);
  if (filled.exitStatus == 0) {
    const std::string body = docxtest::readEntry(dir / "docs" / "a.docx", "word/document.xml");
    EXPECT_EQ(body.find("[图:"), std::string::npos);
    EXPECT_NE(body.find("<w:drawing>"), std::string::npos);
  }
}

}  // namespace
}  // namespace imgfill
