#include "platform/directories.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace imgfill {

// Windows folders have no permission bits: the standard library's creation
// does all there is.
Status createDirectories(const std::filesystem::path& path) {
  auto mkdirError = [&](const std::string& reason) {
    return Error("mkdir " + utf8FromPath(path) + ": " + reason);
  };
  if (path.empty()) return fail(mkdirError(systemErrorText(ENOENT)));
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  std::error_code statusEc;
  if (ec && !std::filesystem::is_directory(path, statusEc)) return fail(mkdirError(systemErrorText(ec)));
  return {};
}

}  // namespace imgfill
