/*
 * Converts between UTF-8 bytes and code points, and builds the white-space tests on that.
 * decodeRune holds the validity rules; decodeLastRune only looks for a start byte and hands it
 * over, so reading backwards accepts the same sequences as reading forwards. Trimming and the edge
 * test work through these two from either end, and an invalid byte counts as text, not as space.
 */
#include "text/unicode.h"

namespace imgfill {

DecodedRune decodeRune(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return {kReplacementChar, 0, false};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  const DecodedRune bad{kReplacementChar, 1, false};

  std::size_t need;
  char32_t rune;
  char32_t min;
  // C0 and C1 could begin only overlong forms, and F5 upwards only values above U+10FFFF, so they
  // fall through to the invalid case with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, rune = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, rune = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, rune = b0 & 0x07u, min = 0x10000;
  } else {
    return bad;
  }
  // Must come before the loop, which reads up to s[pos + need] without a check of its own.
  if (s.size() - pos < need + 1) return bad;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0u) != 0x80u) return bad;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    rune = (rune << 6) | (b & 0x3Fu);
  }
  // The minimum catches overlong forms: E0 80 AF yields 0x2F, below 0x800.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return bad;
  return {rune, need + 1, true};
}

DecodedRune decodeLastRune(std::string_view s, std::size_t end) {
  if (end == 0 || end > s.size()) return {kReplacementChar, 0, false};
  // A character is at most four bytes: try the longest start that decodes to
  // exactly the bytes up to `end`.
  const std::size_t lowest = end >= 4 ? end - 4 : 0;
  // Steps back over continuation bytes; the first other byte decides. In C3 A9 80 that is C3,
  // whose character ends one byte short of the end, so the final 80 counts as a single invalid
  // byte.
  for (std::size_t start = end - 1;; --start) {
    const auto b = static_cast<unsigned char>(s[start]);
    if ((b & 0xC0u) != 0x80u) {
      DecodedRune r = decodeRune(s.substr(0, end), start);
      if (r.valid && start + r.size == end) return r;
      break;
    }
    // Tested before the decrement, since start is unsigned and would wrap below 0.
    if (start == lowest) break;
  }
  return {kReplacementChar, 1, false};
}

void appendUtf8(std::string& out, char32_t rune) {
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacementChar;
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The result points into the caller's bytes and is valid only as long as they are.
std::string_view trimUnicodeSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    DecodedRune r = decodeRune(s, begin);
    if (!r.valid || !isUnicodeSpace(r.rune)) break;
    begin += r.size;
  }
  std::size_t end = s.size();
  while (end > begin) {
    DecodedRune r = decodeLastRune(s, end);
    if (!r.valid || !isUnicodeSpace(r.rune)) break;
    end -= r.size;
  }
  return s.substr(begin, end - begin);
}

bool hasEdgeUnicodeSpace(std::string_view s) {
  if (s.empty()) return false;
  DecodedRune first = decodeRune(s, 0);
  if (first.valid && isUnicodeSpace(first.rune)) return true;
  DecodedRune last = decodeLastRune(s, s.size());
  return last.valid && isUnicodeSpace(last.rune);
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace imgfill
