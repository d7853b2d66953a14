// A fresh empty folder under the system's temp folder, removed with
// everything in it when the object dies. Tests may make it read-only to
// provoke write failures: it is made writable again before removal.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace imgfill::testfiles {

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp here: names are drawn until one is free.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("imgfill-test-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
    if (path_.empty()) {
      std::fprintf(stderr, "TempDir: cannot make a folder in %s\n", std::filesystem::temp_directory_path().string().c_str());
      std::abort();
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "imgfill-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      // Without a folder of its own no test can run: the machine is broken.
      std::fprintf(stderr, "TempDir: mkdtemp %s: %s\n", pattern.c_str(), std::strerror(errno));
      std::abort();
    }
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace imgfill::testfiles
