/*
 * Copies argv unchanged, except on Windows, where the wide command line is split and converted,
 * with argv as the fallback if the split fails.
 */
#include "platform/arguments.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#endif

namespace imgfill {
namespace {

std::vector<std::string> narrowArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc; ++i) out.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return out;
}

#ifdef _WIN32
std::string utf8FromWide(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminating zero: "ab" gives 3, an empty text 1 and a failed call 0.
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();  // the terminating zero counted in `size`
  return out;
}
#endif

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return narrowArguments(argc, argv);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(utf8FromWide(wide[i]));
  // One block holds the array and its strings, so this single call frees both, after the last
  // conversion.
  LocalFree(wide);
  return out;
#else
  return narrowArguments(argc, argv);
#endif
}

}  // namespace imgfill
