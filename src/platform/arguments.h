// The command line as UTF-8 texts, like every other text in the tool.
#pragma once

#include <string>
#include <vector>

namespace imgfill {

// The arguments main() received, argv[0] first, each in UTF-8. On Windows
// argv is in the ANSI code page, which cannot hold every file name, so the
// arguments are read again from the system's wide command line; elsewhere
// they are taken as they are.
std::vector<std::string> utf8Arguments(int argc, char** argv);

}  // namespace imgfill
