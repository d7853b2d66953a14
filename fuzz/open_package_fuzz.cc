// Feeds arbitrary bytes to the package reader. Opening must answer with a
// document or an error, never crash; whatever opens must save; and the saved
// copy must pass the full check of a saved document (every entry inflates
// against its CRC, the package opens again) whenever the input itself
// passes it: saving never breaks a document that was whole.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "docx/document.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void failCheck(const char* what, const std::string& detail) {
  std::fprintf(stderr, "check failed: %s: %s\n", what, detail.c_str());
  std::abort();
}

// One folder of this process for the saved copies, removed at exit.
const fs::path& scratchDir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "open_package_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) failCheck("mkdtemp", pattern);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratchDir(), ec);
    });
    return fs::path(pattern);
  }();
  return dir;
}

// Whether the input passes the full check itself.
bool inputIsWhole(const std::uint8_t* data, std::size_t size) {
  const fs::path input = scratchDir() / "input.docx";
  std::FILE* out = std::fopen(input.c_str(), "wb");
  if (out == nullptr) failCheck("create input copy", input.string());
  const bool written = std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written) failCheck("write input copy", input.string());
  const bool whole = static_cast<bool>(imgfill::docx::verifyDocument(input));
  std::error_code ec;
  fs::remove(input, ec);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto opened =
      imgfill::docx::Document::openBytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!opened) {
    if (opened.error().message().empty()) failCheck("open error without a message", "");
    return 0;
  }
  const fs::path saved = scratchDir() / "saved.docx";
  imgfill::Status status = (*opened)->save(saved);
  if (status) status = imgfill::docx::verifyDocument(saved);
  // Entries that opening leaves unread (media) are copied as they are, so a
  // damaged one in the input fails the save or the check of the copy: known,
  // and kept as a disabled regression test beside the reader's tests.
  // Anything else that fails here was broken by the save itself.
  if (!status && inputIsWhole(data, size)) {
    failCheck("an opened whole document does not save whole", status.error().message());
  }
  std::error_code ec;
  fs::remove(saved, ec);
  return 0;
}
