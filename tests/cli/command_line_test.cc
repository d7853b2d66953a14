// The command line as a user meets it: the built tool run in a fresh folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;
using docxtest::TempDir;
using proctest::runImgfill;

// The whole listing expected on standard error, compared byte for byte. `program` is the name the
// tool was started under. The options stand in alphabetical order, so a new option has to be added
// here at its place, and any rewording of a help text has to be repeated here, or the help and
// bad-argument tests fail.
std::string usageFor(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -convert\n"
         "    \t将 WebP、BMP、TIFF 图片转换为 PNG，并按 EXIF 方向摆正 JPEG 照片\n"
         "  -deep-scan\n"
         "    \t在表格、文本框、超链接、页眉页脚和脚注中查找占位符，并识别跨多个文本段的占位符\n"
         "  -docs string\n"
         "    \t输出文档及图片缓存所在目录 (default \"docs\")\n"
         "  -embed-linked\n"
         "    \t将文档中仅链接而未保存的图片（包括 INCLUDEPICTURE 域）下载并嵌入文档\n"
         "  -fit\n"
         "    \t按图片自身分辨率确定大小，并缩小到所在位置（页面版心、分栏或表格单元格）以内\n"
         "  -in string\n"
         "    \t输入的 .docx 文件路径\n"
         "  -keep-placeholder\n"
         "    \t下载失败时是否保留原始占位符文本\n"
         "  -max-page-frac float\n"
         "    \t图片最大宽度占 A4 短边的比例（0 < 值 <= 1） (default 0.75)\n"
         "  -out string\n"
         "    \t输出的 .docx 文件路径（可选）\n"
         "  -pictures string\n"
         "    \t本地图片所在目录（可选）：相对路径和 file: 链接从此目录读取图片，不会读取目录以外的文件\n"
         "  -report string\n"
         "    \t运行结束时写入 JSON 报告的文件路径（可选）\n"
         "  -retry int\n"
         "    \t单张图片的最大下载重试次数（>=1） (default 3)\n"
         "  -threads int\n"
         "    \t下载图片使用的并发线程数（默认使用 CPU 核心数）\n"
         "  -version\n"
         "    \t显示版本号并退出\n"
         "  -workers int\n"
         "    \t与 -threads 相同，兼容旧参数\n";
}

// Lists only the direct entries, not those of subfolders. The iterator throws when `dir` does not
// exist, which fails the calling test.
std::set<std::string> entriesOf(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(CommandLine, BadArgumentsPrintMessageAndListingAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // One or two dashes introduce an option and a third is a syntax error. Messages name the option
  // with a single dash and without its value, so "--x=1" is reported as "-x". A bad value is
  // quoted with escapes: the tab after "-workers=" is shown as \t.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1", "-in", "a.docx"}, "flag provided but not defined: -x"},
      {{"-in", "a.docx", "-nope"}, "flag provided but not defined: -nope"},
      {{"---in", "a.docx"}, "bad flag syntax: ---in"},
      {{"-=in"}, "bad flag syntax: -=in"},
      {{"-in"}, "flag needs an argument: -in"},
      {{"-docs", "d", "-out"}, "flag needs an argument: -out"},
      {{"-threads", "1.5"}, "invalid value \"1.5\" for flag -threads: parse error"},
      {{"-retry", "123456789012345678901234567890"},
       "invalid value \"123456789012345678901234567890\" for flag -retry: value out of range"},
      {{"-max-page-frac", "three quarters"},
       "invalid value \"three quarters\" for flag -max-page-frac: parse error"},
      {{"-workers=\t"}, "invalid value \"\\t\" for flag -workers: parse error"},
      {{"-keep-placeholder=yes"}, "invalid boolean value \"yes\" for -keep-placeholder: parse error"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto result = runImgfill(c.args, dir.path());
    const std::string what = ::testing::PrintToString(c.args);
    // Status 2 stands for arguments that could not be read; a run that starts and then fails ends
    // with 1, as the tests further down show.
    EXPECT_EQ(result.exitStatus, 2) << what;
    EXPECT_EQ(result.out, "") << what;
    EXPECT_EQ(result.err, c.message + "\n" + usageFor(IMGFILL_EXE)) << what;
    EXPECT_TRUE(entriesOf(dir.path()).empty()) << what << ": the docs folder was created";
  }
}

TEST(CommandLine, HelpPrintsOnlyTheListingAndDoesNoWork) {
  // A value given to help makes no difference, and valid options before it do not start a run.
  const std::vector<std::vector<std::string>> helps = {
      {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"--help=please"}, {"-in", "a.docx", "-h"},
  };
  for (const auto& args : helps) {
    TempDir dir;
    // The document holds a placeholder, so a run would have something to work on. A docs folder
    // appearing beside a.docx would show that one had started.
    docxtest::DocxBuilder().body(docxtest::textParagraph("[图:http://127.0.0.1:1/a.png]")).writeTo(dir / "a.docx");
    const auto result = runImgfill(args, dir.path());
    const std::string what = ::testing::PrintToString(args);
    EXPECT_EQ(result.exitStatus, 0) << what;
    EXPECT_EQ(result.out, "") << what;
    EXPECT_EQ(result.err, usageFor(IMGFILL_EXE)) << what;
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"a.docx"}) << what;
  }
}

// The version line: the project version, and the commit when the tool was
// built from a git checkout ("1.0.0+620f015c3a1b", ".dirty" for changed
// sources). Nothing else happens: no docs folder, no document read.
TEST(CommandLine, VersionPrintsTheVersionAndDoesNoWork) {
  std::string version = IMGFILL_PROJECT_VERSION;
  // Puts a backslash before each dot, turning "1.0.0" into "1\.0\.0"; otherwise a dot in the
  // pattern would match any character. The backslash in the replacement is literal, since only $
  // is special there.
  version = std::regex_replace(version, std::regex(R"(\.)"), R"(\.)");
  // ".dirty" sits inside the optional commit group, so it is accepted only after a commit of 12
  // hex digits. regex_match has to cover the whole output, so extra text or a missing newline
  // fails.
  const std::regex versionLine("imgfill " + version + R"((\+[0-9a-f]{12}(\.dirty)?)?\n)");
  const std::vector<std::vector<std::string>> asks = {
      {"-version"}, {"--version"}, {"-version=true"}, {"-in", "a.docx", "-version"}, {"-version", "-in", "a.docx"},
  };
  // The version request is honoured on either side of -in, and the document named there stays
  // unprocessed.
  for (const auto& args : asks) {
    TempDir dir;
    docxtest::DocxBuilder().body(docxtest::textParagraph("[图:http://127.0.0.1:1/a.png]")).writeTo(dir / "a.docx");
    const auto result = runImgfill(args, dir.path());
    const std::string what = ::testing::PrintToString(args);
    EXPECT_EQ(result.exitStatus, 0) << what;
    // Unlike the help listing, the version line goes to standard output, and standard error stays
    // empty.
    EXPECT_TRUE(std::regex_match(result.out, versionLine)) << what << ": " << result.out;
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"a.docx"}) << what;
  }
}

TEST(CommandLine, VersionFalseRunsAsUsualAndHelpComesFirst) {
  {
    TempDir dir;
    const auto result = runImgfill({"-version=false"}, dir.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "");
    // The docs folder shows that an ordinary run took place, even though there was no document to
    // process.
    EXPECT_TRUE(fs::is_directory(dir / "docs"));
  }
  {
    // Reading ends at the help request, before -version is reached.
    TempDir dir;
    const auto result = runImgfill({"-h", "-version"}, dir.path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, usageFor(IMGFILL_EXE));
  }
}

// `program` is the file that gets started, while `argv0` is only the name the child is told. The
// listing has to repeat that name unchanged: no folder stripped, no path tidied, and backslashes,
// spaces and non-ASCII letters kept.
TEST(CommandLine, ListingNamesTheProgramExactlyAsInvoked) {
  for (const std::string argv0 : {"imgfill", "./bin/../imgfill", "C:\\tools\\imgfill.exe", "图 fill"}) {
    TempDir dir;
    proctest::ChildRun run;
    run.program = IMGFILL_EXE;
    run.argv0 = argv0;
    run.args = {"-help"};
    run.workingDir = dir.path();
    const auto result = proctest::runChild(run);
    EXPECT_EQ(result.exitStatus, 0) << argv0;
    EXPECT_EQ(result.err, usageFor(argv0)) << argv0;
  }
}

// A notice, not an error: it goes to standard error while the exit status stays 0.
const std::string kNoDocuments = "提示：当前目录中没有 .docx 文件，没有文档需要处理\n";

// The text is inserted as it is, so callers pass each argument already in double quotes, with one
// space between them.
std::string ignoredLine(const std::string& quotedArguments) {
  return "提示：已忽略选项之后的参数 " + quotedArguments + "；处理单个文档请用 -in 指定文档路径\n";
}

TEST(CommandLine, NothingToDoSucceedsWithANoticeAndCreatesTheDocsFolder) {
  struct Case {
    std::vector<std::string> args;
    std::string docsDir;
    std::string err;
  };
  // Missing parent folders are created too, as "out/nested" shows. Reading options stops at the
  // first argument that is not one, or after "--"; everything from there on is listed as ignored,
  // even if it looks like an option.
  const Case cases[] = {
      {{}, "docs", kNoDocuments},
      {{"-docs="}, "docs", kNoDocuments},
      {{"-docs", "out/nested"}, "out/nested", kNoDocuments},
      {{"-docs", "输出/文档"}, "输出/文档", kNoDocuments},
      // A bare document name is no option: the run works on the (empty)
      // working directory instead, and says what it passed over.
      {{"a.docx"}, "docs", ignoredLine("\"a.docx\"") + kNoDocuments},
      // A boolean never takes the next argument, so reading stops at "false"
      // and -in is never seen.
      {{"-keep-placeholder", "false", "-in", "a.docx"}, "docs",
       ignoredLine("\"false\" \"-in\" \"a.docx\"") + kNoDocuments},
      {{"--", "-in", "a.docx"}, "docs", ignoredLine("\"-in\" \"a.docx\"") + kNoDocuments},
      {{"-deep-scan", "报告 1.docx"}, "docs", ignoredLine("\"报告 1.docx\"") + kNoDocuments},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The working folder is empty in each case, so the notice about missing documents is expected
    // every time, after the line on ignored arguments if there is one.
    const auto result = runImgfill(c.args, dir.path());
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.exitStatus, 0) << what << "\n" << result.err;
    EXPECT_EQ(result.out, "") << what;
    EXPECT_EQ(result.err, c.err) << what;
    EXPECT_TRUE(fs::is_directory(dir / c.docsDir)) << what;
    EXPECT_TRUE(entriesOf(dir / c.docsDir).empty()) << what;
  }
}

TEST(CommandLine, FoldersAreCreatedWithMode0755) {
  TempDir dir;
  // With no umask in the way the mode is exactly what the tool asks for.
  const mode_t previous = ::umask(0);
  // The child process inherits the umask set above, so the modes it requests reach the folders
  // unchanged.
  const auto result = runImgfill({"-docs", "a/b"}, dir.path());
  ::umask(previous);
  // The umask is put back before this check because a failed ASSERT leaves the test at once, which
  // would keep the umask at 0 for later tests in the same process.
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  for (const char* folder : {"a", "a/b"}) {
    const auto perms = fs::status(dir / folder).permissions();
    // The comparison is exact, so extra bits fail as well as missing ones. The parent "a" has to
    // get the same mode as the folder that was asked for.
    EXPECT_EQ(perms, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec)
        << folder;
  }
}

TEST(CommandLine, DocsFolderThatCannotBeCreatedEndsWithStatusOne) {
  TempDir dir;
  // A regular file takes the name that the default docs folder needs.
  docxtest::writeFile(dir / "docs", "a file in the way");
  auto result = runImgfill({}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "create docs directory: mkdir docs: not a directory\n");

  // The failure lies in the parent, so the message names "docs" and not "docs/sub".
  result = runImgfill({"-docs", "docs/sub"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "create docs directory: mkdir docs: not a directory\n");
}

TEST(CommandLine, RunErrorIsOneLineAndStatusOne) {
  TempDir dir;
  const auto result = runImgfill({"-in", "missing.docx"}, dir.path());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  // rfind with position 0 tests for a prefix; the reason that follows it is left open.
  EXPECT_EQ(result.err.rfind("open document missing.docx: ", 0), 0u) << result.err;
  // The first newline has to be the last character, which makes the message exactly one line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  // The docs folder is made before the document is opened, so it remains after this failure.
  EXPECT_TRUE(fs::is_directory(dir / "docs"));
}

}  // namespace
}  // namespace imgfill
