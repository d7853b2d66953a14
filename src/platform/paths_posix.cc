/*
 * Gives the POSIX rules for paths: only '/' separates, and no volume precedes them.
 */
#include "platform/paths_system.h"

namespace imgfill::paths::system {

const bool kDrivePaths = false;

const char kSeparator = '/';

bool isSeparator(char c) { return c == '/'; }

std::size_t volumeLength(std::string_view) { return 0; }

}  // namespace imgfill::paths::system
