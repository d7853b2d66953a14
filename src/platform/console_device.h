// What console.cc needs of the system: the two output streams, whether they
// are terminals, and how wide standard error's terminal is. One
// implementation per system: console_device_posix.cc, console_device_windows.cc.
#pragma once

#include <cstddef>
#include <string_view>

namespace imgfill::console_device {

enum class Stream { out, err };

// Once at start-up, before any output.
void prepare();

// Writes all of `text` at once, unbuffered, the bytes as they are (no line
// feed becomes anything else).
void write(Stream stream, std::string_view text);

bool isTerminal(Stream stream);

// Whether standard error's terminal understands escape sequences ("\x1b[K").
bool takesEscapeSequences();

// Columns of the terminal on standard error; 80 when it does not say.
std::size_t terminalColumns();

}  // namespace imgfill::console_device
