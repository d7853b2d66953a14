// The console: standard output and standard error, written line by line,
// unbuffered, in UTF-8. Safe to call from several threads.
#pragma once

#include <string_view>

namespace imgfill {

// Prepares the console once at start-up (UTF-8 output on Windows).
void initConsole();

// Writes `text` to standard output / standard error at once.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

}  // namespace imgfill
