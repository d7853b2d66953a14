// Document selection and the per-document pipeline, seen from outside: the
// built tool run on real documents in a fresh folder, with the pictures
// served by a local HTTP server.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8_path.h"
#include "run/run_lines.h"
#include "support/docx/fixture.h"
#include "support/net/test_server.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::DocxBuilder;
using docxtest::TempDir;
using proctest::ChildResult;
using proctest::directEnvironment;

// The three lines printed for a document: links found, links obtained out of that total, and the
// output path. A run that fails partway shows just the ones it had reached.
const std::string kQueue = "Image download queue: ";
const std::string kCount = "成功下载的图片数量/总数量：";
const std::string kPath = "输出文件相对路径：";

// A document whose body holds one paragraph per text.
void writeDocument(const fs::path& path, const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const auto& text : paragraphs) body += docxtest::textParagraph(text);
  DocxBuilder().body(body).writeTo(path);
}

// Counts matches that do not overlap, as the search resumes behind each one. The needle must not
// be empty, or the position would never advance.
std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// The lines a document with `total` links and `ok` successes prints.
std::string reportFor(int total, int ok, const std::string& shownPath) {
  // For example, reportFor(4, 2, "docs/a.docx") gives a queue line with 4, a count line with 2/4
  // and the path line, each ended by a newline, so reports of several documents can simply be
  // joined.
  return kQueue + std::to_string(total) + "\n" + kCount + std::to_string(ok) + "/" +
         std::to_string(total) + "\n" + kPath + shownPath + "\n";
}

// Each test gets an empty folder as the tool's working directory and a server of its own, so files
// and request counts do not carry over between tests. Links to paths without a route serve as
// failing downloads.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("/pic.png", testnet::okReply(docxtest::pngBytes(40, 30), "image/png"));
    server_.route("/pic2.png", testnet::okReply(docxtest::pngBytes(20, 20), "image/png"));
  }

  // Without "-in" among the arguments the tool takes the documents of dir_ itself; with it, that
  // one document.
  ChildResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-retry", "1"});
    return proctest::runImgfill(args, dir_.path(), directEnvironment());
  }

  std::string link(const std::string& pathAndQuery) const { return server_.url(pathAndQuery); }

  std::string body(const fs::path& docx) const { return docxtest::readEntry(docx, "word/document.xml"); }

  TempDir dir_;
  testnet::TestServer server_;
};

TEST_F(ProcessTest, WorkingDirectoryModeTakesDocxFilesInByteOrder) {
  // Byte order puts "." (2E) before "B" (42), "a" (61) and "f" (66). The extension matches in
  // either case, hidden files count, and ".doc" or a further suffix does not.
  for (const char* name : {"a.docx", "B.DOCX", ".hidden.docx", "c.doc", "d.docx.bak", "f.DocX"}) {
    writeDocument(dir_ / name, {placeholder(link("/pic.png"))});
  }
  // A folder with a document's name must be passed over, not opened and reported as a broken
  // document.
  fs::create_directory(dir_ / "e.docx");

  const ChildResult result = run({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, reportFor(1, 1, "docs/.hidden.docx") + reportFor(1, 1, "docs/B.DOCX") +
                            reportFor(1, 1, "docs/a.docx") + reportFor(1, 1, "docs/f.DocX"));
  for (const char* name : {"a.docx", "B.DOCX", ".hidden.docx", "f.DocX"}) {
    EXPECT_TRUE(fs::is_regular_file(dir_ / "docs" / name)) << name;
    EXPECT_EQ(countOf(body(dir_ / "docs" / name), "<w:drawing"), 1u) << name;
  }
  for (const char* name : {"c.doc", "d.docx.bak", "e.docx"}) {
    EXPECT_FALSE(fs::exists(dir_ / "docs" / name)) << name;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "docs" / "a_images"));
}

TEST_F(ProcessTest, FirstFailingDocumentStopsTheRun) {
  // A picture that c.docx alone links to, so the request count at the end tells whether work on
  // that document ever began.
  server_.route("/third.png", testnet::okReply(docxtest::pngBytes(5, 5), "image/png"));
  writeDocument(dir_ / "a.docx", {placeholder(link("/pic.png"))});
  docxtest::writeFile(dir_ / "b.docx", "this is no zip archive");
  writeDocument(dir_ / "c.docx", {placeholder(link("/third.png"))});

  const ChildResult result = run({});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, reportFor(1, 1, "docs/a.docx"));
  EXPECT_EQ(result.err.rfind("open document b.docx: ", 0), 0u) << result.err;
  // One newline means one message: the failure is reported once and nothing about c.docx follows
  // it.
  EXPECT_EQ(countOf(result.err, "\n"), 1u) << result.err;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "docs" / "a.docx"));
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "b.docx"));
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "c.docx"));
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "c_images"));
  EXPECT_EQ(server_.requestCount("/third.png"), 0u);
}

// The documents of a folder overlap: the second downloads while the first
// still waits for its slow picture. Its lines wait for the first's, so that
// both streams, written into one pipe, read as one document after another,
// with a lock file's line between them.
TEST_F(ProcessTest, OverlappingDocumentsPrintInTheirOrder) {
  testnet::Reply slow = testnet::okReply(docxtest::pngBytes(8, 8), "image/png");
  // Holds a.docx back long enough for the later document to overtake it; if lines were printed as
  // soon as they were ready, those of 文档.docx would come first.
  slow.delay = std::chrono::milliseconds(400);
  server_.route("/slow.png", slow);
  writeDocument(dir_ / "a.docx", {placeholder(link("/slow.png")), placeholder(link("/missing-a.png"))});
  // Sorts between the two documents, as "~" is 7E, after "a" (61) and before the first byte of 文
  // (E6), so its skip line has to appear in the middle.
  docxtest::writeFile(dir_ / "~$x.docx", "owner");
  writeDocument(dir_ / "文档.docx", {placeholder(link("/pic.png")), placeholder(link("/missing-b.png"))});

  // One pipe for both streams, because the order of lines across stdout and stderr is lost when
  // they are collected separately.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  proctest::ChildRun child;
  child.program = IMGFILL_EXE;
  child.args = {"-retry", "1"};
  child.workingDir = dir_.path();
  child.env = directEnvironment();
  child.stdoutFd = pipeFds[1];
  // A descriptor of its own for stderr, so that closing one of the two leaves the other open.
  child.stderrFd = ::dup(pipeFds[1]);
  child.collectFd = pipeFds[0];
  const ChildResult result = proctest::runChild(child);
  ASSERT_EQ(result.exitStatus, 0) << result.collected;

  // Prefixes of the lines, in order. The failure lines stop at the bracket because the reason for
  // a missing picture is not what this test is about.
  const std::vector<std::string> expected = {
      kQueue + "2",
      "图片下载失败：" + link("/missing-a.png") + " (",
      kCount + "1/2",
      kPath + "docs/a.docx",
      "skip ~$x.docx: not a ZIP archive",
      kQueue + "2",
      "图片下载失败：" + link("/missing-b.png") + " (",
      kCount + "1/2",
      kPath + "docs/文档.docx",
  };
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < result.collected.size();) {
    const std::size_t end = result.collected.find('\n', pos);
    // For a last line without a newline, end is npos; the length is then far too large and substr
    // cuts it to what is left.
    lines.push_back(result.collected.substr(pos, end - pos));
    pos = end == std::string::npos ? result.collected.size() : end + 1;
  }
  // Has to abort the test on a mismatch, since the loop below indexes lines by the length of
  // expected.
  ASSERT_EQ(lines.size(), expected.size()) << result.collected;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << "line " << i << ":\n" << result.collected;
  }
}

// A document that fails when it is saved stops the run; the document after
// it, already under way, shows nothing and writes no output.
TEST_F(ProcessTest, SaveFailureDropsTheNextDocument) {
  writeDocument(dir_ / "a.docx", {placeholder(link("/pic.png"))});
  writeDocument(dir_ / "b.docx", {placeholder(link("/pic2.png")), "[图:]"});
  // A folder that is not empty holds the output's name, so the document is processed normally and
  // fails at the moment it is saved.
  fs::create_directories(dir_ / "docs" / "a.docx" / "in the way");

  const ChildResult result = run({});
  EXPECT_EQ(result.exitStatus, 1);
  // The queue line of a.docx is printed before the save, the count and path lines after it, so
  // these are missing. Nothing of b.docx may show, not even its queue line.
  EXPECT_EQ(result.out, kQueue + "1\n");
  EXPECT_EQ(result.err.rfind("save document docs/a.docx: ", 0), 0u) << result.err;
  EXPECT_EQ(countOf(result.err, "\n"), 1u) << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "b.docx"));
}

TEST_F(ProcessTest, DocumentWithoutPlaceholdersLeavesNothingBehind) {
  // Neither a placeholder with no link nor one with a space in it counts as a placeholder, so this
  // document has nothing to fill: no lines, no output, no cache folder, and the run goes on to
  // b.docx.
  writeDocument(dir_ / "a.docx", {"plain text", "[图:]", "[图:has space]"});
  writeDocument(dir_ / "b.docx", {placeholder(link("/pic.png"))});

  const ChildResult result = run({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, reportFor(1, 1, "docs/b.docx"));
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "a.docx"));
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "a_images"));
}

TEST_F(ProcessTest, SingleDocumentOutputPaths) {
  const fs::path absoluteOut = dir_ / "abs" / "out.docx";
  struct Case {
    std::vector<std::string> args;
    std::string outputFile;  // relative to the working directory
    std::string shown;
    std::string cacheDir;
  };
  // The cache folder depends on the docs folder and the input's name, never on -out: with "-out
  // x.docx" it is still docs/report_images. Shown paths are tidied, "docs/../y.docx" to "y.docx",
  // but an absolute path stays absolute.
  const Case cases[] = {
      {{"-in", "report.docx"}, "docs/report.docx", "docs/report.docx", "docs/report_images"},
      {{"-in", "work/in/report.docx", "-docs", "out"}, "out/report.docx", "out/report.docx",
       "out/report_images"},
      {{"-in", "./work//in/report.docx", "-docs", "./out/"}, "out/report.docx", "out/report.docx",
       "out/report_images"},
      {{"-in", "report.docx", "-out", "x.docx"}, "x.docx", "x.docx", "docs/report_images"},
      {{"-in", "report.docx", "-out", "docs/../y.docx"}, "y.docx", "y.docx", "docs/report_images"},
      {{"-in", "report.docx", "-out", absoluteOut.string()}, "abs/out.docx", absoluteOut.string(),
       "docs/report_images"},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    // Removed so that a case cannot pass on the output or cache of the one before; the cases with
    // -out each write to a name of their own.
    fs::remove_all(dir_ / "docs");
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "work" / "in");
    // The folder of an -out path has to exist beforehand, while the docs folder, removed above, is
    // made by the tool.
    fs::create_directories(dir_ / "abs");
    writeDocument(dir_ / "report.docx", {"before " + placeholder(link("/pic.png")) + " after"});
    writeDocument(dir_ / "work" / "in" / "report.docx", {placeholder(link("/pic.png"))});

    const ChildResult result = run(c.args);
    ASSERT_EQ(result.exitStatus, 0) << what << "\n" << result.err;
    EXPECT_EQ(result.out, reportFor(1, 1, c.shown)) << what;
    EXPECT_TRUE(fs::is_regular_file(dir_ / c.outputFile)) << what;
    EXPECT_TRUE(fs::is_directory(dir_ / c.cacheDir)) << what;
  }
}

TEST_F(ProcessTest, InputInsideTheDocsFolderIsReplacedByTheFilledDocument) {
  writeDocument(dir_ / "report.docx", {"x " + placeholder(link("/pic.png"))});
  // With "." as docs folder the output path is the input path, so the document must be read in
  // full before the new file takes its name.
  const ChildResult result = run({"-in", "report.docx", "-docs", "."});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(1, 1, "report.docx"));
  const std::string xml = body(dir_ / "report.docx");
  EXPECT_EQ(countOf(xml, "<w:drawing"), 1u);
  EXPECT_EQ(countOf(xml, "[图:"), 0u);
}

// Chinese file and folder names go through every step of a document by name:
// reading, the cache folder, saving, proving the saved file, the path line.
TEST_F(ProcessTest, ChineseNamesInSingleDocumentMode) {
  const std::string report = "季度报告";
  const std::string folder = "资料";
  const std::string docs = "输出文档";
  fs::create_directories(dir_.path() / pathFromUtf8(folder));
  // Two inputs share a name but sit in different folders and link to different pictures; the three
  // runs below lead to three separate outputs.
  writeDocument(dir_.path() / pathFromUtf8(report + ".docx"), {placeholder(link("/pic.png"))});
  writeDocument(dir_.path() / pathFromUtf8(folder + "/" + report + ".docx"), {placeholder(link("/pic2.png"))});

  ChildResult result = run({"-in", report + ".docx"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, reportFor(1, 1, "docs/" + report + ".docx"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "docs" / pathFromUtf8(report + ".docx")));
  EXPECT_TRUE(fs::is_directory(dir_ / "docs" / pathFromUtf8(report + "_images")));
  EXPECT_EQ(countOf(body(dir_ / "docs" / pathFromUtf8(report + ".docx")), "<w:drawing"), 1u);

  result = run({"-in", folder + "/" + report + ".docx", "-docs", docs});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(1, 1, docs + "/" + report + ".docx"));
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / pathFromUtf8(docs + "/" + report + ".docx")));
  EXPECT_TRUE(fs::is_directory(dir_.path() / pathFromUtf8(docs + "/" + report + "_images")));

  // Here the folder that held an input before receives the output, under a name that appears
  // nowhere else.
  result = run({"-in", report + ".docx", "-out", folder + "/已填写.docx"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(1, 1, folder + "/已填写.docx"));
  EXPECT_EQ(countOf(body(dir_.path() / pathFromUtf8(folder + "/已填写.docx")), "<w:drawing"), 1u);
}

TEST_F(ProcessTest, ChineseNamesInWorkingDirectoryModeAreTakenInUtf8ByteOrder) {
  // UTF-8 byte order: Z (5A), 報 (E5 A0), 季 (E5 AD), 报 (E6), full-width Ａ
  // (EF BC A1), U+1F600 (F0 9F). In UTF-16 the last two would swap places.
  const std::vector<std::string> expected = {"Z.docx",       "報告B.docx", "季度报告.docx",
                                             "报告A.docx",   "Ａ.docx",    "\U0001F600.docx"};
  // Written in an order that differs from the expected one, so a listing that merely follows
  // creation does not pass by luck.
  for (const std::string& name : {expected[3], expected[5], expected[1], expected[4], expected[0], expected[2]}) {
    writeDocument(dir_.path() / pathFromUtf8(name), {placeholder(link("/pic.png"))});
  }

  const ChildResult result = run({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string lines;
  for (const std::string& name : expected) lines += reportFor(1, 1, "docs/" + name);
  EXPECT_EQ(result.out, lines);
  for (const std::string& name : expected) {
    EXPECT_EQ(countOf(body(dir_ / "docs" / pathFromUtf8(name)), "<w:drawing"), 1u) << name;
  }
  // The cache folder's name is the document's without its extension, also when the name holds a
  // character outside the first 65536, as in the next line.
  EXPECT_TRUE(fs::is_directory(dir_ / "docs" / pathFromUtf8("報告B_images")));
  EXPECT_TRUE(fs::is_directory(dir_ / "docs" / pathFromUtf8("\U0001F600_images")));
}

// An editor's owner file "~$NAME.docx" beside an open document is skipped
// with one line; a "~$" name that holds a real package is a document.
TEST_F(ProcessTest, LockFilesOfOpenDocumentsAreSkippedInFolderMode) {
  const std::string lock = "~$报告.docx";
  // What an editor writes there: a user name in a fixed-size record.
  docxtest::writeFile(dir_.path() / pathFromUtf8(lock), std::string("\x05someone") + std::string(150, '\0'));
  // An empty owner file is treated like a filled one: what counts besides the name is that there
  // is no ZIP archive inside.
  docxtest::writeFile(dir_ / "~$empty.docx", "");
  writeDocument(dir_.path() / pathFromUtf8("报告.docx"), {placeholder(link("/pic.png"))});
  writeDocument(dir_ / "~$real.docx", {placeholder(link("/pic.png"))});

  const ChildResult result = run({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Both "~$" names sort before 报告.docx, as 7E comes before E6. Skipped files take no part in the
  // report and do not change the exit status.
  EXPECT_EQ(result.out, reportFor(1, 1, "docs/~$real.docx") + reportFor(1, 1, "docs/报告.docx"));
  EXPECT_EQ(result.err, "skip ~$empty.docx: not a ZIP archive (the lock file of a document open in an editor)\n"
                        "skip " + lock + ": not a ZIP archive (the lock file of a document open in an editor)\n");
  EXPECT_FALSE(fs::exists(dir_.path() / "docs" / pathFromUtf8(lock)));

  // Named on the command line, it is a document like any other.
  const ChildResult named = run({"-in", lock});
  // Given by name, the same file is an error that ends the run with status 1, where folder mode
  // skips it and carries on.
  EXPECT_EQ(named.exitStatus, 1);
  EXPECT_EQ(named.err.rfind("open document " + lock + ": ", 0), 0u) << named.err;
}

TEST_F(ProcessTest, ChineseNameOfAFailingDocumentIsShownInTheMessage) {
  docxtest::writeFile(dir_.path() / pathFromUtf8("损坏的文件.docx"), "this is no zip archive");
  const ChildResult result = run({});
  EXPECT_EQ(result.exitStatus, 1);
  // The name must appear as plain UTF-8, neither escaped nor replaced by question marks.
  EXPECT_EQ(result.err.rfind("open document 损坏的文件.docx: ", 0), 0u) << result.err;
}

TEST_F(ProcessTest, OutcomesAreMergedPerLinkAsWritten) {
  const std::string bad = "mailto:nobody@example.com";
  const std::string missing = link("/missing.png");
  const std::string ok = link("/pic.png?a=1&b=2");
  const std::string twin = link("/pic.png?b=2&a=1");  // the same canonical address
  // Eight placeholders but four distinct links as written: bad, missing, ok and twin. Two of them
  // succeed, hence 2/4 below, and the failures get one line each however often a link occurs.
  writeDocument(dir_ / "a.docx", {
                                     placeholder(bad) + " and " + placeholder(missing),
                                     placeholder(ok) + placeholder(ok) + placeholder(ok),
                                     placeholder(ok) + " mid " + placeholder(twin),
                                     "last " + placeholder(ok),
                                 });

  for (const bool keep : {false, true}) {
    // Both resets are needed for the second round: the counter would otherwise add up, and a
    // cached picture from the first round could spare the request that is counted below.
    server_.resetCounters();
    fs::remove_all(dir_ / "docs");
    std::vector<std::string> args;
    if (keep) args.push_back("-keep-placeholder");
    const ChildResult result = run(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, reportFor(4, 2, "docs/a.docx"));
    EXPECT_EQ(countOf(result.err, "\n"), 2u) << result.err;
    EXPECT_NE(result.err.find("图片下载失败：" + bad + " (normalize \"" + bad + "\": "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("图片下载失败：" + missing + " ("), std::string::npos) << result.err;
    // ok and twin differ in the order of their query alone, so they share one download although
    // they are reported as two links.
    EXPECT_EQ(server_.requestCount("/pic.png"), 1u);

    const std::string xml = body(dir_ / "docs" / "a.docx");
    // Three in the second paragraph, two in the third, one in the last. The first paragraph holds
    // the failed links, whose two placeholders stay or go with -keep-placeholder.
    EXPECT_EQ(countOf(xml, "<w:drawing"), 6u);
    EXPECT_EQ(countOf(xml, placeholder(bad)), keep ? 1u : 0u);
    EXPECT_EQ(countOf(xml, "[图:"), keep ? 2u : 0u);
  }
}

TEST_F(ProcessTest, DocumentIsSavedEvenWhenEveryDownloadFails) {
  writeDocument(dir_ / "a.docx", {"keep me " + placeholder(link("/gone.png"))});
  // Failed downloads do not make the run fail: the status is 0, the count reads 0/1, and the
  // output is written with its other text intact and the placeholder removed.
  const ChildResult result = run({});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, reportFor(1, 0, "docs/a.docx"));
  EXPECT_EQ(result.err.rfind("图片下载失败：" + link("/gone.png") + " (", 0), 0u) << result.err;
  const std::string xml = body(dir_ / "docs" / "a.docx");
  EXPECT_NE(xml.find("keep me"), std::string::npos);
  EXPECT_EQ(countOf(xml, "[图:"), 0u);
}

TEST_F(ProcessTest, SaveFailureComesAfterTheFailureLinesAndBeforeTheTotals) {
  writeDocument(dir_ / "a.docx", {placeholder(link("/gone.png"))});
  // The output's folder does not exist and is not created, so the save fails after the downloads
  // have been tried.
  const ChildResult result = run({"-in", "a.docx", "-out", "no/such/folder/a.docx"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, kQueue + "1\n");
  const std::string failureLine = "图片下载失败：" + link("/gone.png") + " (";
  const std::size_t saveAt = result.err.find("save document no/such/folder/a.docx: ");
  ASSERT_NE(saveAt, std::string::npos) << result.err;
  EXPECT_EQ(result.err.rfind(failureLine, 0), 0u) << result.err;
  // The first newline after the save message is the last character of the stream, so nothing is
  // printed behind it.
  EXPECT_EQ(result.err.find('\n', saveAt), result.err.size() - 1) << result.err;
  // The cache folder went to the default docs folder, although -out points elsewhere and the save
  // failed.
  EXPECT_TRUE(fs::is_directory(dir_ / "docs" / "a_images"));
}

// The names in a folder, sorted.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A saved file that fails its check never takes the output's name: a main
// part just under the 256 MiB limit grows past it once the picture is in
// (the check refuses it by its recorded size), and the previous output
// stays as it was, with no temporary file beside it.
TEST_F(ProcessTest, ASavedFileThatFailsItsCheckLeavesThePreviousOutputAlone) {
  const std::string head = docxtest::textParagraph(placeholder(link("/pic.png")));
  // Size of the main part with an empty second paragraph. Each filler letter then adds exactly one
  // byte, as "a" needs no escape in XML, so the filler can be computed to land the part at limit -
  // 64.
  const std::size_t emptySize =
      DocxBuilder().body(head + docxtest::textParagraph("")).documentXml().size();
  const std::size_t limit = std::size_t{256} << 20;
  // 64 bytes to spare; the picture's markup alone is far more than that.
  DocxBuilder()
      .body(head + docxtest::textParagraph(std::string(limit - 64 - emptySize, 'a')))
      .writeTo(dir_ / "in.docx");
  fs::create_directory(dir_ / "docs");
  // A real document of different content, so that a replaced output would be noticed by its bytes.
  const std::string previous = DocxBuilder().body(docxtest::textParagraph("previous")).bytes();
  docxtest::writeFile(dir_ / "docs" / "in.docx", previous);

  const ChildResult result = run({"-in", "in.docx"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, kQueue + "1\n");
  EXPECT_EQ(result.err,
            "verify output document docs/in.docx: read word/document.xml: part larger than 256 MiB once inflated\n");
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not the bytes of
  // two archives.
  EXPECT_TRUE(docxtest::readFile(dir_ / "docs" / "in.docx") == previous) << "the previous output is replaced";
  EXPECT_EQ(namesIn(dir_ / "docs"), (std::set<std::string>{"in.docx", "in_images"}));
}

TEST_F(ProcessTest, CacheFolderThatCannotBeCreated) {
  writeDocument(dir_ / "a.docx", {placeholder(link("/pic.png"))});
  fs::create_directory(dir_ / "docs");
  // A plain file takes the name of the cache folder, which makes creating that folder fail.
  docxtest::writeFile(dir_ / "docs" / "a_images", "in the way");
  const ChildResult result = run({"-in", "a.docx"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, kQueue + "1\n");
  EXPECT_EQ(result.err, "create cache dir docs/a_images: mkdir docs/a_images: not a directory\n");
  // The folder is made before the first request, so the failure costs no download; the queue line
  // has been printed by then.
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "docs" / "a.docx"));
}

TEST_F(ProcessTest, InputThatIsNoDocument) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // An empty file, plain text and an owner record all fail at opening, before the queue line. The
  // "~$" name earns no skip here because the file is named with -in.
  const Case cases[] = {
      {"empty.docx", ""},
      {"text.docx", "plain text"},
      {"~$lock.docx", std::string("\x0b" "owner name", 11)},
  };
  for (const auto& c : cases) {
    docxtest::writeFile(dir_ / c.name, c.bytes);
    const ChildResult result = run({"-in", c.name});
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err.rfind("open document " + c.name + ": ", 0), 0u) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "docs" / c.name)) << c.name;
  }
}

// The wp:extent values of a saved document, in order.
std::vector<std::pair<long long, long long>> extentsOf(const fs::path& docx) {
  // Values are in EMU, 360000 to the centimetre. If the part cannot be parsed the list is empty,
  // and the caller's check of its length fails instead of reading a missing entry.
  std::vector<std::pair<long long, long long>> out;
  const auto parsed = docxtest::parseEntry(docx, "word/document.xml");
  if (!parsed) return out;
  for (pugi::xpath_node node : parsed->select_nodes("//wp:extent")) {
    out.emplace_back(node.node().attribute("cx").as_llong(), node.node().attribute("cy").as_llong());
  }
  return out;
}

TEST_F(ProcessTest, FitSizesPicturesForTheirSectionOnlyWhenAsked) {
  // 1000 x 250 px at 96 per inch: 10.42 inches wide. An A5 page with 2 cm
  // margins leaves 6123 twips (3888105 EMU) of text width.
  server_.route("/wide.png", testnet::okReply(docxtest::pngBytes(1000, 250), "image/png"));
  DocxBuilder()
      .body(docxtest::textParagraph("before " + placeholder(link("/wide.png")) + " after") +
            "<w:sectPr><w:pgSz w:w=\"8391\" w:h=\"11906\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
            "w:bottom=\"1134\" w:left=\"1134\"/></w:sectPr>")
      .writeTo(dir_ / "a5.docx");

  struct Case {
    std::vector<std::string> args;
    long long cx, cy;  // one EMU either side
  };
  // The picture is four times as wide as high, so each cy is a quarter of its cx: 5670000 / 4 =
  // 1417500. Plain -fit takes the full text width, 3888105; the default fraction of 0.75 does not
  // narrow it further. Half of it is 1944052.5, which is why one EMU either way is accepted.
  const Case cases[] = {
      // The fixed limit: 157.5 mm.
      {{}, 5670000, 1417500},
      {{"-fit=false"}, 5670000, 1417500},
      {{"-fit"}, 3888105, 972026},
      // The fraction then applies to the text width: 3061.5 twips.
      {{"-fit", "-max-page-frac", "0.5"}, 1944052, 486013},
      // Without -fit the fraction applies to the A4 width: 105 mm.
      {{"-max-page-frac", "0.5"}, 3780000, 945000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Clears the output and the cached picture, so each case starts from the same state.
    fs::remove_all(dir_ / "docs");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-in", "a5.docx"});
    const ChildResult result = run(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, reportFor(1, 1, "docs/a5.docx"));
    EXPECT_EQ(result.err, "");
    const auto extents = extentsOf(dir_ / "docs" / "a5.docx");
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_NEAR(extents[0].first, c.cx, 1);
    EXPECT_NEAR(extents[0].second, c.cy, 1);
  }
}

}  // namespace
}  // namespace imgfill
