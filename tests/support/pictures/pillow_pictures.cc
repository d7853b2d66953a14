/*
 * Drives the Python script pictures.py as a child process, first to make fixture pictures in a
 * folder and later to compare converted pictures with them. Both steps report on standard output,
 * which is split into non-empty lines; a failed script becomes a test failure, but its output is
 * still parsed.
 */
#include "support/pictures/pillow_pictures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/process/run_process.h"

namespace imgfill::picturetest {
namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(IMGFILL_SOURCE_DIR) / "tests" / "support" / "pictures" / "pictures.py";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace

bool pillowAvailable() {
  if (!fs::exists(kPillowPython)) return false;
  proctest::ChildRun run;
  run.program = kPillowPython;
  run.args = {"-c", "import PIL.Image, PIL.WebPImagePlugin"};
  return proctest::runChild(run).exitStatus == 0;
}

std::vector<std::string> makePillowFixtures(const fs::path& dir) {
  proctest::ChildRun run;
  run.program = kPillowPython;
  run.args = {kScript.string(), "make", dir.string()};
  const proctest::ChildResult result = proctest::runChild(run);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return lines(result.out);
}

fs::path fixtureFile(const fs::path& dir, const std::string& name) {
  // NAME.expected.png is not matched, as .png is not among the extensions tried.
  for (const char* ext : {".webp", ".bmp", ".tiff", ".jpg"}) {
    if (fs::exists(dir / (name + ext))) return dir / (name + ext);
  }
  ADD_FAILURE() << "no fixture " << name << " in " << dir;
  return {};
}

std::map<std::string, std::string> judgeConversions(const fs::path& dir,
                                                    const std::map<std::string, fs::path>& converted) {
  // The list goes through a file: the child's standard input is empty.
  const fs::path list = dir / "converted.txt";
  {
    // The inner block closes the stream, so the whole list is written before the child opens it.
    std::ofstream out(list);
    for (const auto& [name, path] : converted) out << name << ' ' << path.string() << '\n';
  }
  proctest::ChildRun run;
  run.program = "/bin/sh";
  // sh takes the arguments after the command text as $0 to $3, so paths with spaces need no
  // further quoting. exec puts Python in the shell's place, so a timeout kills Python itself.
  run.args = {"-c", "exec \"$0\" \"$1\" compare \"$2\" < \"$3\"", kPillowPython, kScript.string(), dir.string(),
              list.string()};
  const proctest::ChildResult result = proctest::runChild(run);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::map<std::string, std::string> verdicts;
  for (const std::string& line : lines(result.out)) {
    const std::size_t space = line.find(' ');
    // Split at the first space: the line "a b c" gives verdicts["a"] = "b c".
    if (space != std::string::npos) verdicts[line.substr(0, space)] = line.substr(space + 1);
  }
  return verdicts;
}

}  // namespace imgfill::picturetest
