// The query-string codec: form decoding into an ordered multimap and form
// encoding back, names in ascending byte order.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace imgfill {

// Name -> values in the order they stood. std::string orders its keys by
// unsigned byte value, which is the order the encoder writes them in.
using QueryValues = std::map<std::string, std::vector<std::string>>;

// Splits `rawQuery` at every "&", skips empty pieces, splits each piece at
// its first "=" (no "=" gives an empty value) and form-decodes name and value.
// Fails with "invalid semicolon separator in query" when a piece holds ";",
// and with `invalid URL escape "%.."` for a "%" not followed by two hex
// digits.
Result<QueryValues> parseQuery(std::string_view rawQuery);

// name=value pairs joined by "&": names in ascending byte order, each name's
// values in their order, both form-encoded. An empty map gives "".
std::string encodeQuery(const QueryValues& values);

// Form encoding: ASCII letters, digits and "-_.~" stay, a space becomes "+",
// every other byte "%XX" with upper-case hex.
std::string formEscape(std::string_view text);

// Form decoding: "+" becomes a space, "%XX" that byte; any other "%" fails
// with `invalid URL escape "%.."`.
Result<std::string> formUnescape(std::string_view text);

}  // namespace imgfill
