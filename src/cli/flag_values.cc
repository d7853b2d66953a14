#include "cli/flag_values.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace imgfill::cli {
namespace {

tl::unexpected<Error> parseError() { return fail(std::string(kParseError)); }
tl::unexpected<Error> outOfRange() { return fail(std::string(kOutOfRange)); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

int digitValue(char c) {
  const char l = lowerAscii(c);
  if (l >= '0' && l <= '9') return l - '0';
  if (l >= 'a' && l <= 'z') return l - 'a' + 10;
  return 99;
}

// Splits off the base prefix. A "0x" with nothing after it is no prefix: the
// "x" then fails as an octal digit.
int takeBase(std::string_view& digits) {
  if (digits.size() >= 3 && digits[0] == '0') {
    switch (lowerAscii(digits[1])) {
      case 'x': digits.remove_prefix(2); return 16;
      case 'o': digits.remove_prefix(2); return 8;
      case 'b': digits.remove_prefix(2); return 2;
      default: break;
    }
  }
  if (!digits.empty() && digits[0] == '0') {
    digits.remove_prefix(1);
    return 8;
  }
  return 10;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `s` is [digits][.digits][e[sign]digits] with at least one mantissa
// digit.
bool isDecimalFloatSyntax(std::string_view s) {
  std::size_t i = 0;
  std::size_t mantissaDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t expStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == expStart) return false;
  }
  return i == s.size();
}

}  // namespace

Result<std::int64_t> parseInt64Value(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return parseError();
  const int base = takeBase(digits);

  // Accumulate as unsigned; overflow is reported where it happens, so a long
  // run of digits is out of range even if a bad character follows it.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const auto ubase = static_cast<std::uint64_t>(base);
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    const int d = digitValue(c);
    if (d >= base) return parseError();
    if (magnitude > (kMax - static_cast<std::uint64_t>(d)) / ubase) return outOfRange();
    magnitude = magnitude * ubase + static_cast<std::uint64_t>(d);
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kLimit) return outOfRange();
    // Two's complement negation through unsigned arithmetic; -2^63 included.
    return static_cast<std::int64_t>(~magnitude + 1);
  }
  if (magnitude >= kLimit) return outOfRange();
  return static_cast<std::int64_t>(magnitude);
}

Result<double> parseFloatValue(std::string_view text) {
  std::string_view body = text;
  double sign = 1;
  bool hasSign = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    sign = body[0] == '-' ? -1 : 1;
    hasSign = true;
    body.remove_prefix(1);
  }
  if (equalsIgnoreCase(body, "inf") || equalsIgnoreCase(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (!hasSign && equalsIgnoreCase(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!isDecimalFloatSyntax(body)) return parseError();

  // strtod reads a '.' as the decimal point because the process never leaves
  // the "C" locale. The syntax is checked above, so it consumes everything.
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (errno == ERANGE && std::isinf(value)) return outOfRange();
  return value;
}

Result<bool> parseBoolValue(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view word : kTrue) {
    if (text == word) return true;
  }
  for (std::string_view word : kFalse) {
    if (text == word) return false;
  }
  return parseError();
}

std::string formatFloatPlain(double value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace imgfill::cli
