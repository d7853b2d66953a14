// %q: a text in double quotes with escapes, as error messages and the usage
// listing print it.
#pragma once

#include <string>
#include <string_view>

namespace imgfill {

// `s` in double quotes: \" and \\ for a quote and a backslash; \a \b \f \n
// \r \t \v for those control characters; \xNN for each byte that is not
// valid UTF-8; \uNNNN or \UNNNNNNNN for every other character that is not
// printable (white space other than the ASCII space included). Printable
// characters (letters, marks, numbers, punctuation, symbols, the ASCII space)
// stand as they are, Chinese ones included.
std::string quoteQ(std::string_view s);

// `s` for a terminal when `terminal` is true: every character that is not
// printable and every byte that is not valid UTF-8 escaped as quoteQ escapes
// it, so that text from a document cannot move the cursor, clear the screen
// or retitle the window; the rest (quotes and backslashes included) as it
// is. `s` unchanged when `terminal` is false.
std::string terminalText(std::string_view s, bool terminal);

// Whether `rune` is printable in the sense above.
bool isPrintableRune(char32_t rune);

}  // namespace imgfill
