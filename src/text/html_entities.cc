#include "text/html_entities.h"

#include <algorithm>
#include <cstddef>

#include "text/html_entity_table.h"
#include "text/unicode.h"

namespace imgfill {
namespace {

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const detail::NamedCharacterReference* findName(std::string_view name) {
  const auto* begin = detail::kNamedCharacterReferences;
  const auto* end = begin + detail::kNamedCharacterReferenceCount;
  const auto* it = std::lower_bound(
      begin, end, name,
      [](const detail::NamedCharacterReference& ref, std::string_view key) { return ref.name() < key; });
  return it != end && it->name() == name ? it : nullptr;
}

// The reference whose name is the longest prefix of `rest` (the text after
// "&"), or nullptr. A name with ";" can only match a whole run of letters
// and digits followed by ";"; every shorter candidate is a legacy name.
const detail::NamedCharacterReference* longestNameAt(std::string_view rest) {
  std::size_t run = 0;
  while (run < rest.size() && isAsciiAlnum(rest[run])) ++run;
  if (run < detail::kLongestCharacterReferenceName && run < rest.size() && rest[run] == ';') {
    if (const auto* ref = findName(rest.substr(0, run + 1))) return ref;
  }
  for (std::size_t len = std::min(run, detail::kLongestCharacterReferenceName); len > 0; --len) {
    if (const auto* ref = findName(rest.substr(0, len))) return ref;
  }
  return nullptr;
}

char32_t numericReferenceValue(char32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacementChar;
  if (code >= 0x80 && code <= 0x9F) return detail::kC1Replacements[code - 0x80];
  return code;
}

// Decodes a numeric reference at `text[amp]` ("&#..."). Returns the index
// after it, or `amp` when no digits follow (then it is no reference).
std::size_t decodeNumeric(std::string_view text, std::size_t amp, std::string& out) {
  std::size_t pos = amp + 2;
  const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
  if (hex) ++pos;
  const std::size_t digitsStart = pos;
  const char32_t base = hex ? 16 : 10;
  char32_t code = 0;
  for (int d; pos < text.size() && (d = digitValue(text[pos], hex)) >= 0; ++pos) {
    // Saturate: anything beyond U+10FFFF decodes the same.
    code = std::min<char32_t>(code * base + static_cast<char32_t>(d), 0x110000);
  }
  if (pos == digitsStart) return amp;
  if (pos < text.size() && text[pos] == ';') ++pos;
  appendUtf8(out, numericReferenceValue(code));
  return pos;
}

}  // namespace

std::string decodeHTMLEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    pos = amp + 1;
    if (pos < text.size() && text[pos] == '#') {
      const std::size_t after = decodeNumeric(text, amp, out);
      if (after != amp) {
        pos = after;
        continue;
      }
    } else if (const auto* ref = longestNameAt(text.substr(pos))) {
      out.append(ref->value());
      pos += ref->name().size();
      continue;
    }
    out.push_back('&');
  }
  return out;
}

}  // namespace imgfill
