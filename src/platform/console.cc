#include "platform/console.h"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace imgfill {
namespace {
std::mutex& consoleMutex() {
  static std::mutex mu;
  return mu;
}

void writeTo(std::FILE* stream, std::string_view text) {
  std::lock_guard<std::mutex> lock(consoleMutex());
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}
}  // namespace

void initConsole() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
}

void writeStdout(std::string_view text) { writeTo(stdout, text); }
void writeStderr(std::string_view text) { writeTo(stderr, text); }

}  // namespace imgfill
