// A failed save leaves nothing behind and never damages what was there.
#include <set>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "package/document.h"
#include "support/docx/fixture.h"
#include "support/docx/resource_limit.h"
#include "support/files/step_watcher.h"

namespace imgfill::docx {
namespace {

using docxtest::DocxBuilder;
using docxtest::TempDir;
using testfiles::StepWatcher;
using Step = PendingStep;
namespace fs = std::filesystem;

// Saves are tried both ways: with a file made without a name, where the
// system has them, a leftover temporary could never be seen, so every
// behaviour is also watched with a named temporary.
constexpr bool kNamelessOrNot[] = {true, false};
const char* modeName(bool nameless) { return nameless ? "nameless" : "named temporary"; }

std::size_t filesIn(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicSave, MissingFolderFailsAndCreatesNothing) {
  TempDir dir;
  DocxBuilder().body(docxtest::textParagraph("x")).writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened);
  auto saved = (*opened)->save(dir / "missing" / "out.docx");
  ASSERT_FALSE(saved);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(AtomicSave, OutputThatIsAFolderStaysAndNoTemporaryFileRemains) {
  TempDir dir;
  DocxBuilder().body(docxtest::textParagraph("x")).writeTo(dir / "in.docx");
  std::filesystem::create_directory(dir / "out.docx");
  docxtest::writeFile(dir / "out.docx" / "inside.txt", "keep");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened);
  const std::set<std::string> before = testfiles::namesIn(dir.path());
  for (const bool nameless : kNamelessOrNot) {
    SCOPED_TRACE(modeName(nameless));
    StepWatcher watcher(dir.path(), dir / "out.docx" / "inside.txt");
    EXPECT_FALSE((*opened)->save(dir / "out.docx", PendingFileOptions{nameless, &watcher}));
    // The rename over the folder fails after the file was flushed.
    EXPECT_EQ(watcher.steps(), (std::vector<Step>{Step::Created, Step::FileFlushed, Step::Discarded}));
    if (!nameless) {
      EXPECT_EQ(watcher.at(Step::Created).names.size(), before.size() + 1) << "the temporary is seen";
    }
    EXPECT_EQ(watcher.at(Step::Discarded).names, before);
    EXPECT_EQ(docxtest::readFile(dir / "out.docx" / "inside.txt"), "keep");
    EXPECT_EQ(testfiles::namesIn(dir.path()), before) << "no temporary file is left";
  }
}

// The check of a written package comes before its name: read through the
// path the package gives, it is the new document; dropped unplaced, it
// leaves the previous file's bytes and the folder as they were; put in
// place, it replaces them.
TEST(AtomicSave, AWrittenPackageTakesTheNameOnlyWhenPutInPlace) {
  TempDir dir;
  DocxBuilder().body(docxtest::textParagraph("new")).writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened);
  const std::string previous = DocxBuilder().body(docxtest::textParagraph("previous")).bytes();
  for (const bool nameless : kNamelessOrNot) {
    for (const bool place : {false, true}) {
      SCOPED_TRACE(std::string(modeName(nameless)) + (place ? ", put in place" : ", dropped"));
      docxtest::writeFile(dir / "out.docx", previous);
      const std::set<std::string> before = testfiles::namesIn(dir.path());
      StepWatcher watcher(dir.path(), dir / "out.docx");
      {
        auto written = (*opened)->write(dir / "out.docx", PendingFileOptions{nameless, &watcher});
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_TRUE(verifyDocument((*written)->readablePath()));
        EXPECT_NE(docxtest::readEntry((*written)->readablePath(), "word/document.xml").find("new"),
                  std::string::npos);
        EXPECT_TRUE(docxtest::readFile(dir / "out.docx") == previous) << "not in place before it is put there";
        if (place) {
          ASSERT_TRUE((*written)->putInPlace());
        }
      }
      EXPECT_EQ(testfiles::namesIn(dir.path()), before);
      if (place) {
        EXPECT_EQ(watcher.steps(), (std::vector<Step>{Step::Created, Step::FileFlushed, Step::Named,
                                                      Step::FolderFlushed}));
        EXPECT_TRUE(watcher.at(Step::FileFlushed).target == previous) << "flushed before it has the name";
        EXPECT_NE(docxtest::readEntry(dir / "out.docx", "word/document.xml").find("new"), std::string::npos);
      } else {
        EXPECT_EQ(watcher.steps(), (std::vector<Step>{Step::Created, Step::Discarded}));
        EXPECT_EQ(watcher.at(Step::Discarded).names, before);
        EXPECT_TRUE(docxtest::readFile(dir / "out.docx") == previous) << "the previous file is replaced";
      }
    }
  }
}

TEST(AtomicSave, SavingOverTheInputReplacesItWhole) {
  TempDir dir;
  DocxBuilder().body(docxtest::textParagraph("x")).writeTo(dir / "doc.docx");
  auto opened = Document::open(dir / "doc.docx");
  ASSERT_TRUE(opened);
  (*opened)->body().first_child().append_child("w:r").append_child("w:t").text().set("added");
  ASSERT_TRUE((*opened)->save(dir / "doc.docx"));
  EXPECT_TRUE(verifyDocument(dir / "doc.docx"));
  EXPECT_NE(docxtest::readEntry(dir / "doc.docx", "word/document.xml").find("added"), std::string::npos);
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

#if defined(__unix__)
TEST(AtomicSave, InputSurvivesASaveOverItThatFailsPartWay) {
  TempDir dir;
  // Enough incompressible bytes that the write cannot finish under the limit.
  std::string noise;
  std::uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>(state >> 24);
  }
  DocxBuilder().body(docxtest::textParagraph("x")).part("word/media/noise.bin", noise).writeTo(dir / "doc.docx");
  std::string before = docxtest::readFile(dir / "doc.docx");

  auto opened = Document::open(dir / "doc.docx");
  ASSERT_TRUE(opened);
  for (const bool nameless : kNamelessOrNot) {
    SCOPED_TRACE(modeName(nameless));
    StepWatcher watcher(dir.path(), dir / "doc.docx");
    Status saved;
    {
      // Writing the package fails part way, as on a full disk.
      const docxtest::ResourceLimit limit(RLIMIT_FSIZE, 64 * 1024);
      saved = (*opened)->save(dir / "doc.docx", PendingFileOptions{nameless, &watcher});
    }
    ASSERT_FALSE(saved);
    ASSERT_EQ(watcher.steps(), (std::vector<Step>{Step::Created, Step::Discarded}));
    if (!nameless) {
      EXPECT_EQ(watcher.at(Step::Created).names.size(), 2u) << "the temporary is seen while it is written";
    }
    for (const auto& seen : watcher.seen()) {
      EXPECT_TRUE(seen.target == before) << "the input is whole at every step";
    }
    EXPECT_EQ(watcher.at(Step::Discarded).names, std::set<std::string>{"doc.docx"});
    EXPECT_TRUE(docxtest::readFile(dir / "doc.docx") == before);
    EXPECT_EQ(testfiles::namesIn(dir.path()), std::set<std::string>{"doc.docx"}) << "the temporary file is removed";
  }
  // The document is still whole in memory: a later save succeeds.
  ASSERT_TRUE((*opened)->save(dir / "doc.docx"));
  EXPECT_EQ(docxtest::readEntry(dir / "doc.docx", "word/media/noise.bin"), noise);
}
#endif

#if defined(__unix__)
// Replacing a file keeps its permission bits, whatever the umask would give
// a new file: a private document stays private.
TEST(AtomicSave, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  DocxBuilder().body(docxtest::textParagraph("x")).writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened);
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0444), fs::perms(0755)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    docxtest::writeFile(dir / "out.docx", "old");
    fs::permissions(dir / "out.docx", mode);
    ASSERT_TRUE((*opened)->save(dir / "out.docx"));
    EXPECT_EQ(fs::status(dir / "out.docx").permissions(), mode);
    EXPECT_TRUE(verifyDocument(dir / "out.docx"));
  }
  // A new file gets what the umask leaves of 0666.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE((*opened)->save(dir / "new.docx"));
  EXPECT_EQ(fs::status(dir / "new.docx").permissions(), fs::perms(0666 & ~mask));
}

// An output path that is a symbolic link (or a chain of them, relative or
// absolute) stays a link; the file it points to gets the document.
TEST(AtomicSave, ASymbolicLinkIsWrittenThroughToItsTarget) {
  TempDir dir;
  DocxBuilder().body(docxtest::textParagraph("x")).writeTo(dir / "in.docx");
  auto opened = Document::open(dir / "in.docx");
  ASSERT_TRUE(opened);
  fs::create_directories(dir / "real");
  docxtest::writeFile(dir / "real" / "target.docx", "old");
  fs::create_symlink("real/target.docx", dir / "relative.docx");
  fs::create_symlink(dir / "relative.docx", dir / "chained.docx");
  for (const char* link : {"relative.docx", "chained.docx"}) {
    SCOPED_TRACE(link);
    docxtest::writeFile(dir / "real" / "target.docx", "old");
    ASSERT_TRUE((*opened)->save(dir / link));
    EXPECT_TRUE(fs::is_symlink(dir / link));
    EXPECT_TRUE(verifyDocument(dir / "real" / "target.docx"));
    EXPECT_EQ(filesIn(dir / "real"), 1u);
  }
  // A link to a file that does not exist yet makes that file.
  fs::create_symlink("real/later.docx", dir / "dangling.docx");
  ASSERT_TRUE((*opened)->save(dir / "dangling.docx"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.docx"));
  EXPECT_TRUE(verifyDocument(dir / "real" / "later.docx"));
}
#endif

}  // namespace
}  // namespace imgfill::docx
