// UTF-8 decoding and the Unicode white-space set shared by every layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace imgfill {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kReplacementChar when the bytes are not valid UTF-8
  std::size_t size;  // bytes consumed: 1 for an invalid byte, 0 at the end
  bool valid;
};

// Decodes the character that starts at byte `pos` of `s`. Invalid or
// truncated sequences, overlong forms and surrogates decode as one invalid
// byte.
DecodedRune decodeRune(std::string_view s, std::size_t pos);

// Decodes the character that ends at byte `end` of `s` (end > 0).
DecodedRune decodeLastRune(std::string_view s, std::size_t end);

// Appends the UTF-8 form of `rune`; surrogates and values above U+10FFFF
// are written as U+FFFD.
void appendUtf8(std::string& out, char32_t rune);

// The Unicode white-space set: TAB, LF, VT, FF, CR, SPACE, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isUnicodeSpace(char32_t rune);

// `s` without the Unicode white space at both ends.
std::string_view trimUnicodeSpace(std::string_view s);

// Whether `s` begins or ends with Unicode white space.
bool hasEdgeUnicodeSpace(std::string_view s);

// ASCII-only case mapping; other bytes are left alone.
std::string asciiLower(std::string_view s);

}  // namespace imgfill
