/*
 * Checks the query codec in both directions: parseQuery turns raw text into a QueryValues multimap
 * or an error, and encodeQuery writes such a map back as form-encoded text. Tables of input and
 * expected result cover each direction alone, then one test sends every byte value through both.
 * formUnescape, which decodes a single component, is checked last.
 */
#include "uri/query.h"

#include <gtest/gtest.h>

#include <string>

namespace imgfill {
namespace {

// Pieces between '&' are split at the first '=', so "a=1=2" yields the value "1=2", and empty
// pieces are dropped. A repeated name gathers its values in input order: "b=2&a=1&b=3" gives b the
// list 2, 3.
TEST(ParseQuery, BuildsOrderedMultimap) {
  const struct {
    const char* raw;
    QueryValues want;
  } cases[] = {
      {"", {}},
      {"&&", {}},
      {"a=1", {{"a", {"1"}}}},
      {"b=2&a=1&b=3", {{"a", {"1"}}, {"b", {"2", "3"}}}},
      {"a", {{"a", {""}}}},
      {"a=", {{"a", {""}}}},
      {"=v", {{"", {"v"}}}},
      {"a=1=2", {{"a", {"1=2"}}}},
      {"&a=1&&", {{"a", {"1"}}}},
      {"x=a+b&y=a%20b&z=%2b", {{"x", {"a b"}}, {"y", {"a b"}}, {"z", {"+"}}}},
      {"n%61me=%E5%9B%BE", {{"name", {"\xE5\x9B\xBE"}}}},
      {"k=%ff%00", {{"k", {std::string("\xFF\0", 2)}}}},
      {"A=1&a=2", {{"A", {"1"}}, {"a", {"2"}}}},
  };
  for (const auto& c : cases) {
    auto got = parseQuery(c.raw);
    ASSERT_TRUE(got) << c.raw << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.raw;
  }
}

// Names and values are split before they are decoded: in "a%=1" the name is "a%", so the message
// quotes "%" and not "%=1".
TEST(ParseQuery, Rejects) {
  const struct {
    const char* raw;
    const char* message;
  } cases[] = {
      {"a=1;b=2", "invalid semicolon separator in query"},
      {"a=1&b;", "invalid semicolon separator in query"},
      {";", "invalid semicolon separator in query"},
      {"a=%zz", "invalid URL escape \"%zz\""},
      {"a=%4", "invalid URL escape \"%4\""},
      {"a%=1", "invalid URL escape \"%\""},
      {"a=1&b=%", "invalid URL escape \"%\""},
  };
  for (const auto& c : cases) {
    auto got = parseQuery(c.raw);
    ASSERT_FALSE(got) << c.raw;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

TEST(EncodeQuery, SortsNamesKeepsValueOrderAndFormEncodes) {
  const struct {
    QueryValues values;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{{"b", {"2"}}, {"a", {"1"}}}, "a=1&b=2"},
      {{{"a", {"3", "1", "2"}}}, "a=3&a=1&a=2"},
      {{{"a", {""}}}, "a="},
      {{{"", {"v"}}}, "=v"},
      {{{"k", {"a b+c/d=e&f~g-h_i.j"}}}, "k=a+b%2Bc%2Fd%3De%26f~g-h_i.j"},
      {{{"\xE5\x9B\xBE", {"\x01\xFF"}}}, "%E5%9B%BE=%01%FF"},
      // Byte order: capitals before small letters, ASCII before UTF-8.
      {{{"b", {"1"}}, {"B", {"2"}}, {"\xC3\xA9", {"3"}}, {"z", {"4"}}}, "B=2&b=1&z=4&%C3%A9=3"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeQuery(c.values), c.want);
}

TEST(EncodeQuery, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The name itself holds '&', '=', ';' and '%', so one of them left raw would split the pair or
  // get it rejected. The empty second value must come back too.
  const QueryValues values{{all, {all, ""}}};
  const std::string encoded = encodeQuery(values);
  for (char c : encoded) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.~+%=&").find(c) != std::string_view::npos;
    EXPECT_TRUE(plain) << "byte " << static_cast<int>(static_cast<unsigned char>(c));
  }
  auto back = parseQuery(encoded);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, values);
}

TEST(FormUnescape, DecodesPlusAndEscapes) {
  EXPECT_EQ(formUnescape("a+b%2B%2b%41").value(), "a b++A");
  EXPECT_EQ(formUnescape("").value(), "");
  EXPECT_FALSE(formUnescape("%G0"));
}

}  // namespace
}  // namespace imgfill
