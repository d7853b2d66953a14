// What the fuzz targets that check files share: a failed check that ends
// the run with its reason, and a scratch folder per input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace imgfill::fuzzing {

// Prints "check failed: WHAT: DETAIL" and aborts, so that libFuzzer keeps
// the input that made it.
[[noreturn]] inline void failCheck(const char* what, const std::string& detail) {
  std::fprintf(stderr, "check failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

// A fresh folder (named PREFIX.XXXXXX in the temporary folder) for the
// files of one input, removed with them when it goes: libFuzzer may end the
// process without running exit handlers.
class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) failCheck("mkdtemp", pattern);
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace imgfill::fuzzing
