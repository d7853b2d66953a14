// Parsing of option values: signed 64-bit integers, doubles and booleans,
// as the command line accepts them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill::cli {

// The two reasons a value is refused, as the command-line messages print them.
inline constexpr std::string_view kParseError = "parse error";
inline constexpr std::string_view kOutOfRange = "value out of range";

// Decimal, or with a base prefix after an optional sign: "0x"/"0X"
// hexadecimal, "0o"/"0O" or a bare leading "0" octal, "0b"/"0B" binary.
// Fails with kParseError for anything else (digit separators included) and
// with kOutOfRange for a well-formed number that does not fit.
Result<std::int64_t> parseInt64Value(std::string_view text);

// Decimal or exponent notation with an optional sign, or one of the words
// "inf", "infinity" (either with a sign) and "nan", in any case. kOutOfRange
// when the number is too large for a double; numbers too small to represent
// round towards zero without complaint.
Result<double> parseFloatValue(std::string_view text);

// 1 t T TRUE true True, or 0 f F FALSE false False; kParseError otherwise.
Result<bool> parseBoolValue(std::string_view text);

// The plain form of a default value in the usage listing: shortest text that
// reads back as the same number (0.75, 3).
std::string formatFloatPlain(double value);

}  // namespace imgfill::cli
