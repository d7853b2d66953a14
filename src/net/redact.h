// Access keys are secrets: they travel in the "rkey" query parameter of
// download addresses, and such addresses end up in error messages. These
// helpers blank the key out of any text before it can be shown.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

// What stands in place of a key value.
inline constexpr std::string_view kRedactedKeyValue = "REDACTED";

// `text` with the value of every "rkey" query parameter replaced by
// "REDACTED". A parameter is "rkey=" right after "?" or "&"; its value runs to
// the next "&" or "#", or to a character that cannot stand unescaped in an
// address (a quote, a backslash, white space, "<" or ">"), or to the end.
// An empty value stays empty. Everything else is kept byte for byte.
std::string redactAccessKey(std::string_view text);

// `error` with redactAccessKey applied to its message and to every cause
// of its chain.
Error redactAccessKey(const Error& error);

}  // namespace imgfill
