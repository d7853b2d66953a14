/*
 * Checks the functions that turn an option's text into an integer, a floating-point number or a
 * boolean. Each returns either the value or an error whose message gives the reason, kParseError
 * or kOutOfRange, and the tables pair texts with one or the other. formatFloatPlain goes the
 * opposite way, from number to text.
 */
#include "cli/flag_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace imgfill::cli {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ParseInt64Value, AcceptsDecimalAndBasePrefixesWithSign) {
  struct Case {
    std::string text;
    std::int64_t want;
  };
  // A leading 0 alone means octal, just as 0o does: 017 is 1*8 + 7 = 15, and -010 is -8. The sign
  // comes before the prefix.
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"+7", 7},
      {"-2", -2},
      {"0x10", 16},
      {"0X1f", 31},
      {"-0xFF", -255},
      {"0o17", 15},
      {"0O17", 15},
      {"017", 15},
      {"-010", -8},
      {"00", 0},
      {"0b101", 5},
      {"0B11", 3},
      {"+0b1", 1},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"0x7fffffffffffffff", kMax},
      {"-0x8000000000000000", kMin},
  };
  for (const auto& c : cases) {
    auto got = parseInt64Value(c.text);
    // gtest evaluates the streamed text only when the assertion fails, so error() isn't called on
    // a result that holds a value.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseInt64Value, RefusesWithTheRightReason) {
  struct Case {
    std::string text;
    std::string_view reason;
  };
  // 08 fails because 8 is no octal digit, and 0x because no digit follows the prefix. The negative
  // range reaches one further than the positive, so each limit is tested just past its own end.
  // 18446744073709551616 and 0x10000000000000000 are both 2^64, which would wrap to 0 in unsigned
  // 64-bit arithmetic if overflow went unnoticed.
  const Case cases[] = {
      {"", kParseError},
      {"-", kParseError},
      {"+", kParseError},
      {"1.5", kParseError},
      {"1e3", kParseError},
      {" 1", kParseError},
      {"1 ", kParseError},
      {"0x", kParseError},
      {"0xg", kParseError},
      {"08", kParseError},
      {"0b2", kParseError},
      {"1_000", kParseError},
      {"--1", kParseError},
      {"abc", kParseError},
      {"9223372036854775808", kOutOfRange},
      {"-9223372036854775809", kOutOfRange},
      {"18446744073709551616", kOutOfRange},
      {"99999999999999999999999999", kOutOfRange},
      {"0x10000000000000000", kOutOfRange},
      // A number already too large when a bad character shows up.
      {"99999999999999999999x", kOutOfRange},
  };
  for (const auto& c : cases) {
    auto got = parseInt64Value(c.text);
    ASSERT_FALSE(got.has_value()) << c.text << " parsed as " << *got;
    EXPECT_EQ(got.error().message(), c.reason) << c.text;
  }
}

TEST(ParseFloatValue, AcceptsDecimalExponentAndWords) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double want;
  };
  // The comparison is exact, so 1E-2 must round to the same double as the literal 0.01. Infinities
  // compare equal to themselves and fit in the table.
  const Case cases[] = {
      {"0.75", 0.75},   {"1", 1},           {"-0.5", -0.5},   {"+2", 2},
      {".5", 0.5},      {"5.", 5},          {"1e3", 1000},    {"1E-2", 0.01},
      {"2.5e+1", 25},   {"007", 7},         {"inf", inf},     {"+Inf", inf},
      {"-INF", -inf},   {"infinity", inf},  {"-Infinity", -inf},
      {"1e-400", 0},  // too small to represent: rounds to zero, no error
  };
  for (const auto& c : cases) {
    auto got = parseFloatValue(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // NaN is unequal even to itself, so it needs isnan instead of the table's EXPECT_EQ.
  for (const char* nan : {"nan", "NaN", "NAN"}) {
    auto got = parseFloatValue(nan);
    ASSERT_TRUE(got.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*got)) << nan;
  }
}

TEST(ParseFloatValue, RefusesWithTheRightReason) {
  struct Case {
    std::string text;
    std::string_view reason;
  };
  // A sign is accepted before inf but not before nan. -1e309 lies beyond the largest finite
  // double, about 1.8e308; too large is an error, whereas too small rounds to zero.
  const Case cases[] = {
      {"", kParseError},      {".", kParseError},     {"e5", kParseError},
      {"1e", kParseError},    {"1e+", kParseError},   {"1.2.3", kParseError},
      {"infin", kParseError}, {"-nan", kParseError},  {"nanx", kParseError},
      {"0.5x", kParseError},  {" 1", kParseError},    {"abc", kParseError},
      {"1,5", kParseError},
      {"1e400", kOutOfRange}, {"-1e309", kOutOfRange},
  };
  for (const auto& c : cases) {
    auto got = parseFloatValue(c.text);
    ASSERT_FALSE(got.has_value()) << c.text << " parsed as " << *got;
    EXPECT_EQ(got.error().message(), c.reason) << c.text;
  }
}

TEST(ParseBoolValue, AcceptsExactlyTheTwelveWords) {
  // Case isn't simply ignored: a word passes in lower case, in capitals or with a capital first
  // letter, so tRUE is refused below.
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    auto got = parseBoolValue(t);
    ASSERT_TRUE(got.has_value()) << t;
    EXPECT_TRUE(*got) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    auto got = parseBoolValue(f);
    ASSERT_TRUE(got.has_value()) << f;
    EXPECT_FALSE(*got) << f;
  }
  for (const char* bad : {"", "yes", "no", "tRUE", "fAlse", "2", "on", " true"}) {
    auto got = parseBoolValue(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error().message(), kParseError) << bad;
  }
}

TEST(FormatFloatPlain, WritesTheShortestForm) {
  EXPECT_EQ(formatFloatPlain(0.75), "0.75");
  EXPECT_EQ(formatFloatPlain(1), "1");
  // The double nearest 0.1 isn't exactly 0.1; printed with 17 significant digits it would read
  // 0.10000000000000001.
  EXPECT_EQ(formatFloatPlain(0.1), "0.1");
}

}  // namespace
}  // namespace imgfill::cli
