#include "text/quote.h"

#include <algorithm>
#include <cstdint>

#include "text/printable_table.h"
#include "text/unicode.h"

namespace imgfill {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kLowerHex[(value >> shift) & 0xFu]);
  }
}

void appendEscapedRune(std::string& out, char32_t rune) {
  switch (rune) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (isPrintableRune(rune)) {
    appendUtf8(out, rune);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

}  // namespace

bool isPrintableRune(char32_t rune) {
  using detail::kPrintableRangeCount;
  using detail::kPrintableRanges;
  using detail::RuneRange;
  const RuneRange* end = kPrintableRanges + kPrintableRangeCount;
  // The first range whose upper end is not below `rune`.
  const RuneRange* it = std::lower_bound(kPrintableRanges, end, rune,
                                         [](const RuneRange& r, char32_t c) { return r.hi < c; });
  return it != end && it->lo <= rune;
}

std::string quoteQ(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < s.size()) {
    const DecodedRune r = decodeRune(s, pos);
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[pos]), 2);
    } else {
      appendEscapedRune(out, r.rune);
    }
    pos += r.size;
  }
  out.push_back('"');
  return out;
}

std::string terminalText(std::string_view s, bool terminal) {
  if (!terminal) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const DecodedRune r = decodeRune(s, pos);
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[pos]), 2);
    } else if (r.rune == '"' || r.rune == '\\' || isPrintableRune(r.rune)) {
      out.append(s.substr(pos, r.size));
    } else {
      appendEscapedRune(out, r.rune);
    }
    pos += r.size;
  }
  return out;
}

}  // namespace imgfill
