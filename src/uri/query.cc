/*
 * Converts between the text of a URL query and a table that gives each name a list of values.
 * parseQuery cuts the text into pieces first and unescapes names and values afterwards, so an
 * escaped separator stays data; one bad piece fails the whole parse. encodeQuery goes the other
 * way, escaping both sides of each pair.
 */
#include "uri/query.h"

#include "text/quote.h"
#include "uri/uri_chars.h"

namespace imgfill {

using namespace uri_detail;

Result<std::string> formUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      if (!isEscapeAt(text, i)) return fail("invalid URL escape " + quoteQ(text.substr(i, 3)));
      // For %2F this is 2 * 16 + 15 = 47, the slash.
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string formEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isUnreserved(c)) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      appendEscapedByte(out, c);
    }
  }
  return out;
}

Result<QueryValues> parseQuery(std::string_view rawQuery) {
  QueryValues values;
  while (!rawQuery.empty()) {
    const std::size_t amp = rawQuery.find('&');
    const std::string_view piece = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (piece.empty()) continue;
    // Only a raw semicolon is refused; %3B is still escaped here and passes.
    if (piece.find(';') != std::string_view::npos) return fail("invalid semicolon separator in query");
    // The first equals sign splits, so a=b=c gives the value b=c, and a piece without one is a
    // name with an empty value.
    const std::size_t eq = piece.find('=');
    IMGFILL_ASSIGN_OR_RETURN(auto name, formUnescape(piece.substr(0, eq)));
    IMGFILL_ASSIGN_OR_RETURN(auto value,
                             formUnescape(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1)));
    // Repeated names collect in order: a=1&a=2 gives a the list 1, 2.
    values[std::move(name)].push_back(std::move(value));
  }
  return values;
}

std::string encodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [name, list] : values) {
    const std::string encodedName = formEscape(name);
    for (const std::string& value : list) {
      if (!out.empty()) out.push_back('&');
      out += encodedName;
      out.push_back('=');
      out += formEscape(value);
    }
  }
  return out;
}

}  // namespace imgfill
