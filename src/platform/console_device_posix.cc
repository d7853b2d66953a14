/*
 * Sends text through the C library's stdout and stderr, and asks the descriptors beneath them
 * about the terminal.
 */
#include "platform/console_device.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace imgfill::console_device {

namespace {

std::FILE* fileOf(Stream stream) { return stream == Stream::out ? stdout : stderr; }

}  // namespace

void prepare() {}

void write(Stream stream, std::string_view text) {
  std::FILE* file = fileOf(stream);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

bool isTerminal(Stream stream) { return ::isatty(stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO) == 1; }

bool takesEscapeSequences() { return true; }

std::size_t terminalColumns() {
  winsize size{};
  // The call can succeed and still report 0 columns, so a zero width falls through to 80 as well.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace imgfill::console_device
