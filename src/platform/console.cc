#include "platform/console.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "text/unicode.h"

namespace imgfill {
namespace {

// Everything below is guarded by consoleMutex().
std::mutex& consoleMutex() {
  static std::mutex mu;
  return mu;
}

struct StatusState {
  std::string text;         // empty: no status line on the screen
  std::size_t columns = 0;  // screen columns the text takes
};

StatusState& status() {
  static StatusState s;
  return s;
}

// Columns a code point takes on a terminal: two for the wide East Asian
// ranges (CJK, Hangul, full-width forms), one otherwise. Good enough for the
// texts this tool draws; an exact table is not worth its size here.
std::size_t runeColumns(char32_t r) {
  const bool wide = (r >= 0x1100 && r <= 0x115F) || (r >= 0x2E80 && r <= 0x303E) ||
                    (r >= 0x3041 && r <= 0x33FF) || (r >= 0x3400 && r <= 0x4DBF) ||
                    (r >= 0x4E00 && r <= 0x9FFF) || (r >= 0xA000 && r <= 0xA4CF) ||
                    (r >= 0xAC00 && r <= 0xD7A3) || (r >= 0xF900 && r <= 0xFAFF) ||
                    (r >= 0xFE30 && r <= 0xFE4F) || (r >= 0xFF00 && r <= 0xFF60) ||
                    (r >= 0xFFE0 && r <= 0xFFE6) || (r >= 0x20000 && r <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The longest prefix of `text` that fits in `limit` columns, and its width.
std::pair<std::string_view, std::size_t> fitColumns(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  std::size_t used = 0;
  while (pos < text.size()) {
    // A byte that is not UTF-8 takes one column, as its replacement does.
    const DecodedRune rune = decodeRune(text, pos);
    const std::size_t cols = runeColumns(rune.rune);
    if (used + cols > limit) break;
    used += cols;
    pos += rune.size;
  }
  return {text.substr(0, pos), used};
}

#ifdef _WIN32
bool& virtualTerminal() {
  static bool on = false;
  return on;
}
#endif

bool detectTerminal() {
#ifdef _WIN32
  if (!_isatty(_fileno(stderr))) return false;
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    virtualTerminal() = SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  return true;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

// Columns of the terminal on standard error; 80 when it does not say.
std::size_t terminalColumns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return static_cast<std::size_t>(width);
  }
#else
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

void put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// REQUIRES: consoleMutex() held.
void eraseStatusLocked() {
  StatusState& s = status();
  if (s.text.empty()) return;
#ifdef _WIN32
  // An old console without escape sequences: overwrite with spaces.
  if (!virtualTerminal()) {
    put(stderr, "\r" + std::string(s.columns, ' ') + "\r");
    return;
  }
#endif
  put(stderr, "\r\x1b[K");
}

// REQUIRES: consoleMutex() held.
void drawStatusLocked() {
  const StatusState& s = status();
  if (!s.text.empty()) put(stderr, "\r" + s.text);
}

void writeTo(std::FILE* stream, std::string_view text) {
  std::lock_guard<std::mutex> lock(consoleMutex());
  const bool shown = !status().text.empty();
  if (shown) eraseStatusLocked();
  put(stream, text);
  // Only below a finished line: a partial line would run into it.
  if (shown && !text.empty() && text.back() == '\n') {
    drawStatusLocked();
  } else {
    status() = {};
  }
}

}  // namespace

void initConsole() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
  (void)stderrIsTerminal();
#endif
}

void writeStdout(std::string_view text) { writeTo(stdout, text); }
void writeStderr(std::string_view text) { writeTo(stderr, text); }

bool stdoutIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return ::isatty(STDOUT_FILENO) == 1;
#endif
}

bool stderrIsTerminal() {
#ifdef _WIN32
  // Switching the console to escape sequences is done once.
  static const bool terminal = detectTerminal();
  return terminal;
#else
  return detectTerminal();
#endif
}

void showStatusLine(std::string_view text) {
  if (!stderrIsTerminal()) return;
  // The last column stays free: a line that fills it makes some terminals
  // wrap, and "\r" would then no longer reach its start.
  const std::size_t width = terminalColumns();
  const auto [fitted, columns] = fitColumns(text, width > 1 ? width - 1 : 1);
  std::lock_guard<std::mutex> lock(consoleMutex());
  eraseStatusLocked();
  status() = {std::string(fitted), columns};
  drawStatusLocked();
}

void clearStatusLine() {
  std::lock_guard<std::mutex> lock(consoleMutex());
  eraseStatusLocked();
  status() = {};
}

}  // namespace imgfill
