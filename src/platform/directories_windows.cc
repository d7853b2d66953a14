#include "platform/directories.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/system_error_text.h"
#include "platform/utf8_path.h"

namespace imgfill {

// Windows folders have no permission bits: each missing folder is made as
// the standard library makes it, from the top down, so that a failure names
// the folder that could not be made.
Status createDirectories(const std::filesystem::path& path) {
  auto mkdirError = [](const std::filesystem::path& folder, const std::string& reason) {
    return Error("mkdir " + utf8FromPath(folder) + ": " + reason);
  };
  if (path.empty()) return fail(mkdirError(path, systemErrorText(ENOENT)));
  std::filesystem::path folder;
  for (const std::filesystem::path& element : path) {
    folder /= element;
    if (element.empty() || element == "." || element == ".." || folder == folder.root_path() ||
        folder == folder.root_name()) {
      continue;
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(folder, ec);
    if (std::filesystem::is_directory(status)) continue;
    if (std::filesystem::exists(status)) return fail(mkdirError(folder, systemErrorText(ENOTDIR)));
    if (!std::filesystem::create_directory(folder, ec) && ec) {
      // Another process may have made it in the meantime.
      std::error_code again;
      if (std::filesystem::is_directory(folder, again)) continue;
      return fail(mkdirError(folder, systemErrorText(ec)));
    }
  }
  return {};
}

}  // namespace imgfill
