// On POSIX the system hands over the arguments as bytes, already UTF-8 on any
// system the tool supports: they must arrive unchanged, the invocation name
// included. (On Windows they are read again from the wide command line.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/arguments.h"

namespace imgfill {
namespace {

#ifndef _WIN32
TEST(ArgumentsTest, PosixArgumentsArriveUnchanged) {
  std::vector<std::string> given = {"./bin/图 fill", "-in", "季度报告.docx", "-docs", "输出/\U0001F600", ""};
  std::vector<char*> argv;
  for (std::string& text : given) argv.push_back(text.data());
  argv.push_back(nullptr);
  EXPECT_EQ(utf8Arguments(static_cast<int>(given.size()), argv.data()), given);
}

TEST(ArgumentsTest, NoArgumentsGiveNone) {
  char* argv[] = {nullptr};
  EXPECT_TRUE(utf8Arguments(0, argv).empty());
}
#endif

}  // namespace
}  // namespace imgfill
