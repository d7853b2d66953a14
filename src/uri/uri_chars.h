// Character classes of RFC 3986 and percent-escape helpers shared by the URI
// parser, its writer and the query codec.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace imgfill::uri_detail {

inline bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// unreserved = ALPHA / DIGIT / "-" / "." / "_" / "~"
inline bool isUnreserved(char c) {
  return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// sub-delims = "!" / "$" / "&" / "'" / "(" / ")" / "*" / "+" / "," / ";" / "="
inline bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

inline bool isControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// Whether `s[pos]` starts a well-formed "%XX".
inline bool isEscapeAt(std::string_view s, std::size_t pos) {
  return pos + 2 < s.size() && s[pos] == '%' && isHexDigit(s[pos + 1]) && isHexDigit(s[pos + 2]);
}

// The first "%" of `s` not followed by two hex digits, with up to two bytes
// after it, or empty when every escape is well formed.
inline std::string_view findBadEscape(std::string_view s) {
  for (std::size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 1)) {
    if (!isEscapeAt(s, i)) return s.substr(i, 3);
  }
  return {};
}

inline void appendEscapedByte(std::string& out, char c) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kUpperHex[b >> 4]);
  out.push_back(kUpperHex[b & 0xF]);
}

}  // namespace imgfill::uri_detail
