// The console: standard output and standard error, written line by line,
// unbuffered, in UTF-8. Safe to call from several threads.
//
// Standard error may also carry one status line: a line without a line feed
// that is redrawn in place while something long runs. It exists only while
// standard error is a terminal, so that output read by scripts stays exactly
// the tool's lines. Every line written meanwhile, on either stream, first
// erases it and then draws it again below itself, so lines never mix with it.
#pragma once

#include <string_view>

namespace imgfill {

// Prepares the console once at start-up (UTF-8 output on Windows).
void initConsole();

// Writes `text` to standard output / standard error at once.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// True when standard error is a terminal (a console window on Windows).
bool stderrIsTerminal();

// True when standard output is a terminal.
bool stdoutIsTerminal();

// Shows `text` (one line, no line feed) as the status line in place of the
// one shown before, cut to fit the terminal's width. Does nothing when
// standard error is not a terminal.
void showStatusLine(std::string_view text);

// Erases the status line; nothing happens when none is shown.
void clearStatusLine();

}  // namespace imgfill
