/*
 * Copies argv byte for byte; a null entry becomes an empty string, keeping positions.
 */
#include "platform/arguments.h"

namespace imgfill {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return out;
}

}  // namespace imgfill
