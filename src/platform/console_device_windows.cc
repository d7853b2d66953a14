/*
 * Writes UTF-16 to a console window and the unchanged bytes to a pipe or file. Which kind each
 * stream is gets detected once, normally from prepare(), and is kept until the process ends, while
 * the handles themselves are looked up again for every write.
 */
#include "platform/console_device.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/windows_text.h"

namespace imgfill::console_device {

namespace {

HANDLE handleOf(Stream stream) { return GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

// A console window, as opposed to a pipe or a file.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

struct State {
  bool outConsole = false;
  bool errConsole = false;
  bool escapes = false;
};

State detect() {
  State state;
  state.outConsole = isConsole(handleOf(Stream::out));
  state.errConsole = isConsole(handleOf(Stream::err));
  if (state.errConsole) {
    HANDLE handle = handleOf(Stream::err);
    DWORD mode = 0;
    GetConsoleMode(handle, &mode);
    // Adds one flag and keeps the other mode bits. If the console refuses it, escapes stays false
    // and the status line is erased with spaces.
    state.escapes = SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  return state;
}

const State& state() {
  // Initialised once even when several threads arrive together, so the console mode is changed a
  // single time.
  static const State s = detect();
  return s;
}

}  // namespace

void prepare() {
  // For anything else that writes to the console in its code page.
  SetConsoleOutputCP(CP_UTF8);
  (void)state();
}

void write(Stream stream, std::string_view text) {
  HANDLE handle = handleOf(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  const bool console = stream == Stream::out ? state().outConsole : state().errConsole;
  if (console) {
    // A console window shows UTF-16 in any code page.
    const std::wstring wide = wideFromUtf8(text);
    const wchar_t* data = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      // 20000 UTF-16 units go out as 8192, 8192 and 3616 when each call takes its whole piece.
      const DWORD piece = left > 8192 ? 8192 : static_cast<DWORD>(left);
      if (!WriteConsoleW(handle, data, piece, &written, nullptr) || written == 0) return;
      data += written;
      left -= written;
    }
    return;
  }
  // Pipes and files get the bytes themselves: "\n" stays "\n".
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    // Success with nothing written also ends the loop, which could otherwise spin forever.
    if (!WriteFile(handle, data, piece, &written, nullptr) || written == 0) return;
    data += written;
    left -= written;
  }
}

bool isTerminal(Stream stream) { return stream == Stream::out ? state().outConsole : state().errConsole; }

bool takesEscapeSequences() { return state().escapes; }

std::size_t terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(handleOf(Stream::err), &info)) {
    // The window's edges are both inclusive, hence the + 1: Left 0 and Right 119 give 120 columns.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return static_cast<std::size_t>(width);
  }
  return 80;
}

}  // namespace imgfill::console_device
