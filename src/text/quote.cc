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

// `rune` escaped as %q escapes a character it does not print as it is.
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
  if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

// Appends `s` with each byte that is not valid UTF-8 as \xNN, each character
// that `keep` accepts as it is, and every other character escaped.
template <typename Keep>
void appendEscaped(std::string& out, std::string_view s, Keep keep) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const DecodedRune r = decodeRune(s, pos);
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[pos]), 2);
    } else if (keep(r.rune)) {
      out.append(s.substr(pos, r.size));
    } else {
      appendEscapedRune(out, r.rune);
    }
    pos += r.size;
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
  appendEscaped(out, s, [](char32_t rune) { return rune != '"' && rune != '\\' && isPrintableRune(rune); });
  out.push_back('"');
  return out;
}

std::string terminalText(std::string_view s, bool terminal) {
  if (!terminal) return std::string(s);
  std::string out;
  out.reserve(s.size());
  appendEscaped(out, s, [](char32_t rune) { return isPrintableRune(rune); });
  return out;
}

}  // namespace imgfill
