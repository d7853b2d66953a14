#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace imgfill {
namespace {

struct QuoteCase {
  std::string input;
  std::string want;
};

TEST(QuoteQ, EscapesAndPassesThrough) {
  const QuoteCase cases[] = {
      {"", "\"\""},
      {"1.5", "\"1.5\""},
      {"a b", "\"a b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\docs\\a.docx", "\"C:\\\\docs\\\\a.docx\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      // Other control characters and DEL: short \u form, lower-case hex.
      {std::string("\x00", 1), "\"\\u0000\""},
      {"\x1b[0m", "\"\\u001b[0m\""},
      {"\x7f", "\"\\u007f\""},
      // Printable non-ASCII stays as it is: Chinese, accents, symbols, the
      // full-width colon, a combining mark, the replacement character.
      {"图片：数量", "\"图片：数量\""},
      {"café €", "\"café €\""},
      {"e\xCC\x81", "\"e\xCC\x81\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // U+1F600, a symbol
      // White space other than the ASCII space is not printable.
      {"\xC2\xA0", "\"\\u00a0\""},             // U+00A0 no-break space
      {"\xE3\x80\x80", "\"\\u3000\""},         // U+3000 ideographic space
      {"\xE2\x80\xA8", "\"\\u2028\""},         // U+2028 line separator
      {"\xC2\x85", "\"\\u0085\""},             // U+0085 next line
      {"\xE2\x80\x8B", "\"\\u200b\""},         // U+200B zero width space (Cf)
      {"\xEF\xBB\xBF", "\"\\ufeff\""},         // byte order mark (Cf)
      {"\xEE\x80\x80", "\"\\ue000\""},         // private use
      {"\xF3\xA0\x80\x81", "\"\\U000e0001\""}, // U+E0001 language tag (Cf)
      {"\xF4\x8F\xBF\xBF", "\"\\U0010ffff\""}, // noncharacter
      {"\xF0\xB0\x80\x80", "\"\xF0\xB0\x80\x80\""},    // U+30000, an ideograph
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteQ(c.input), c.want) << "input bytes: " << c.input;
  }
}

TEST(QuoteQ, InvalidUtf8BytesAreEscapedOneByOne) {
  const QuoteCase cases[] = {
      {"\xff", "\"\\xff\""},
      {"a\x80z", "\"a\\x80z\""},
      {"\xC0\xAF", "\"\\xc0\\xaf\""},          // overlong '/'
      {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate
      {"\xE5\x9B", "\"\\xe5\\x9b\""},          // truncated 图
      {"\xE5\x9B\xBE\xE5", "\"图\\xe5\""},
      {"\xF5\x80\x80\x80", "\"\\xf5\\x80\\x80\\x80\""},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quoteQ(c.input), c.want) << "input bytes: " << c.input;
  }
}

TEST(IsPrintableRune, FollowsTheGeneralCategories) {
  struct RuneCase {
    char32_t rune;
    bool printable;
  };
  const RuneCase cases[] = {
      {U' ', true},     {U'~', true},     {U'A', true},     {0x1F, false},
      {0x7F, false},    {0x80, false},    {0x9F, false},    {0xA0, false},
      {0xA1, true},     {0xAD, false},    {0x300, true},    {0x378, false},
      {0x4E00, true},   {0x9FFF, true},   {0xFF1A, true},   {0xD800, false},
      {0xFFFD, true},   {0xFFFE, false},  {0x1F600, true},  {0x20000, true},
      {0x2FFFF, false}, {0xE0001, false}, {0xE0100, true},  {0x10FFFF, false},
      {0x110000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPrintableRune(c.rune), c.printable) << std::hex << "U+" << static_cast<unsigned>(c.rune);
  }
}

}  // namespace
}  // namespace imgfill
