// -report never takes the place of a document: a report path that is one of
// the run's inputs or outputs is refused before any work, and a report path
// that is a symbolic link is written through, as outputs are.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::DocxBuilder;
using docxtest::TempDir;
using proctest::runImgfill;

// Every entry under `root`: a file as its bytes, a folder as "folder", a
// symbolic link as "-> TARGET".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Directory iteration has no fixed order; the map sorts by relative path, so two snapshots can
  // be compared directly.
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    // The link test must come first, because is_directory and readFile follow links. A link
    // replaced by a file with the same bytes would go unseen, and a link to nothing has no bytes
    // to read.
    if (it->is_symlink()) {
      seen[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      seen[name] = "folder";
    } else {
      seen[name] = docxtest::readFile(it->path());
    }
  }
  return seen;
}

TEST(ReportPath, AReportPathThatIsADocumentOfTheRunIsRefusedBeforeAnyWork) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string message;  // after "report PATH: "
  };
  // Comparing path texts wouldn't catch these cases: the same file can be reached by another
  // spelling, a symbolic link or a hard link, and an output may not exist yet. The message names
  // the document by the run's own path, so sub/./in.docx is reported as sub/in.docx. Without -in
  // the run works on the folder's documents, and each one's input and output are both off limits.
  const Case cases[] = {
      {"the input", {"-in", "in.docx", "-report", "in.docx"}, "the same file as the input in.docx"},
      {"the input, spelled otherwise", {"-in", "in.docx", "-report", "./sub/../in.docx"},
       "the same file as the input in.docx"},
      {"the default output, not there yet", {"-in", "in.docx", "-report", "docs/in.docx"},
       "the same file as the output docs/in.docx"},
      {"the output of -out", {"-in", "in.docx", "-out", "sub/out.docx", "-report", "sub/out.docx"},
       "the same file as the output sub/out.docx"},
      {"the output in another docs folder", {"-in", "in.docx", "-docs", "sub", "-report", "sub/./in.docx"},
       "the same file as the output sub/in.docx"},
      {"a symbolic link to the input", {"-in", "in.docx", "-report", "link.json"},
       "the same file as the input in.docx"},
      {"a hard link to the input", {"-in", "in.docx", "-report", "hard.json"}, "the same file as the input in.docx"},
      {"a link to the output, not there yet", {"-in", "in.docx", "-out", "sub/new.docx", "-report", "later.json"},
       "the same file as the output sub/new.docx"},
      {"folder mode: a document it reads", {"-report", "other.docx"}, "the same file as the input other.docx"},
      {"folder mode: a document it writes", {"-report", "docs/other.docx"},
       "the same file as the output docs/other.docx"},
      {"folder mode: the output of the first", {"-docs", "sub", "-report", "sub/in.docx"},
       "the same file as the output sub/in.docx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    DocxBuilder().body(docxtest::textParagraph("[图:http://pictures.example.com/a.png]")).writeTo(dir / "in.docx");
    DocxBuilder().body(docxtest::textParagraph("no placeholder")).writeTo(dir / "other.docx");
    fs::create_directory(dir / "sub");
    // A relative target is resolved from the folder that holds the link, not from the test's
    // working directory. The target needn't exist: later.json points to sub/new.docx, which is
    // absent.
    fs::create_symlink("in.docx", dir / "link.json");
    fs::create_hard_link(dir / "in.docx", dir / "hard.json");
    fs::create_symlink("sub/new.docx", dir / "later.json");
    const auto before = snapshot(dir.path());

    const auto result = runImgfill(c.args, dir.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // Each case has to end with the report path, since the expected message is built from the last
    // argument.
    const std::string reportPath = c.args.back();
    EXPECT_EQ(result.err, "report " + reportPath + ": " + c.message + "\n");
    EXPECT_EQ(snapshot(dir.path()), before) << "nothing is written, not even the docs folder";
  }
}

// Paths that only look like a document's are fine, and a link stays a link.
TEST(ReportPath, OtherReportPathsAreWrittenThroughTheirLinks) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string link;     // the report path, a symbolic link when `target` is set
    std::string target;   // where the link points, relative to it
    std::string written;  // the file that gets the report
  };
  // In the fifth case -out moves the output to filled.docx, which frees docs/in.docx for the
  // report; the test above refuses that same path when it is the default output. The third case
  // goes through two links, report.json to chain.json to reports/real.json, and only the last file
  // may receive the report.
  const Case cases[] = {
      {"a plain file", {"-in", "in.docx"}, "report.json", "", "report.json"},
      {"a link to a file", {"-in", "in.docx"}, "report.json", "reports/real.json", "reports/real.json"},
      {"a link to a link", {"-in", "in.docx"}, "report.json", "chain.json", "reports/real.json"},
      {"a link to nothing yet", {"-in", "in.docx"}, "report.json", "reports/later.json", "reports/later.json"},
      {"a document name no run reads", {"-in", "in.docx", "-out", "filled.docx"}, "docs/in.docx", "", "docs/in.docx"},
      {"folder mode, beside the documents", {}, "run.json", "", "run.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    DocxBuilder().body(docxtest::textParagraph("no placeholder")).writeTo(dir / "in.docx");
    fs::create_directories(dir / "reports");
    fs::create_directories(dir / "docs");
    // The old content makes an overwrite visible: the report must start at the file's first byte,
    // so neither leaving "old" in place nor appending to it would pass.
    docxtest::writeFile(dir / "reports" / "real.json", "old");
    fs::create_symlink("reports/real.json", dir / "chain.json");
    if (!c.target.empty()) fs::create_symlink(c.target, dir / c.link);

    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-report", c.link});
    const auto result = runImgfill(args, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Writing a new file and renaming it over the path would turn the link into a plain file,
    // which this catches.
    EXPECT_EQ(fs::is_symlink(dir / c.link), !c.target.empty());
    const std::string report = docxtest::readFile(dir / c.written);
    EXPECT_EQ(report.rfind("{\n  \"", 0), 0u) << report;
    // The count is 1 in folder mode too, because in.docx is the only document set up.
    EXPECT_NE(report.find("\"no_placeholders\": 1"), std::string::npos) << report;
    // A .docx is a ZIP archive, which starts with "PK"; a report written over the input would
    // start with a brace.
    EXPECT_EQ(docxtest::readFile(dir / "in.docx").substr(0, 2), "PK");
  }
}

}  // namespace
}  // namespace imgfill
