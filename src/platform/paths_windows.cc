#include "platform/paths_system.h"

namespace imgfill::paths::system {

const bool kDrivePaths = true;

const char kSeparator = '\\';

bool isSeparator(char c) { return isAnySeparator(c); }

std::size_t volumeLength(std::string_view p) {
  if (p.size() > 2 && isAnySeparator(p[0]) && isAnySeparator(p[1])) {
    // "\\\\?\\C:\\..." and "\\\\.\\C:\\...": the prefix and the drive.
    if (p.size() > 3 && (p[2] == '?' || p[2] == '.') && isAnySeparator(p[3])) return 4 + driveLength(p.substr(4));
    // "\\\\server\\share\\...": the server and the share.
    std::size_t i = 2;
    while (i < p.size() && !isAnySeparator(p[i])) ++i;
    if (i == 2 || i == p.size()) return 0;
    std::size_t j = i + 1;
    while (j < p.size() && !isAnySeparator(p[j])) ++j;
    return j == i + 1 ? 0 : j;
  }
  return driveLength(p);
}

}  // namespace imgfill::paths::system
