#include "platform/console.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/console_device.h"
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

void put(console_device::Stream stream, std::string_view text) { console_device::write(stream, text); }

// REQUIRES: consoleMutex() held.
void eraseStatusLocked() {
  StatusState& s = status();
  if (s.text.empty()) return;
  // A console without escape sequences: overwrite with spaces.
  if (!console_device::takesEscapeSequences()) {
    put(console_device::Stream::err, "\r" + std::string(s.columns, ' ') + "\r");
    return;
  }
  put(console_device::Stream::err, "\r\x1b[K");
}

// REQUIRES: consoleMutex() held.
void drawStatusLocked() {
  const StatusState& s = status();
  if (!s.text.empty()) put(console_device::Stream::err, "\r" + s.text);
}

void writeTo(console_device::Stream stream, std::string_view text) {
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

void initConsole() { console_device::prepare(); }

void writeStdout(std::string_view text) { writeTo(console_device::Stream::out, text); }
void writeStderr(std::string_view text) { writeTo(console_device::Stream::err, text); }

bool stdoutIsTerminal() { return console_device::isTerminal(console_device::Stream::out); }
bool stderrIsTerminal() { return console_device::isTerminal(console_device::Stream::err); }

void showStatusLine(std::string_view text) {
  if (!stderrIsTerminal()) return;
  // The last column stays free: a line that fills it makes some terminals
  // wrap, and "\r" would then no longer reach its start.
  const std::size_t width = console_device::terminalColumns();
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
