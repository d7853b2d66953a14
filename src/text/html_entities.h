// HTML character references, decoded as the HTML standard decodes them in
// text content.
#pragma once

#include <string>
#include <string_view>

namespace imgfill {

// `text` with every character reference replaced by what it stands for:
//  - named references from the standard's full table; where the letters and
//    digits after "&" form no complete name, the longest legacy name they
//    begin with (one of those that may stand without ";") is decoded and the
//    rest stays ("&notify" -> "¬ify");
//  - "&#" decimal and "&#x"/"&#X" hexadecimal references, ";" optional;
//    0, surrogates and values above U+10FFFF become U+FFFD, 0x80-0x9F are
//    mapped through the standard's Windows-1252 table.
// Everything that is no reference stays as it is, byte for byte. The rule
// that keeps legacy names unexpanded inside attribute values does not apply.
// Thread-safe: pure function.
std::string decodeHTMLEntities(std::string_view text);

}  // namespace imgfill
