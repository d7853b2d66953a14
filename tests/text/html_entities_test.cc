#include "text/html_entities.h"

#include <gtest/gtest.h>

#include <string>

#include "text/html_entity_table.h"

namespace imgfill {
namespace {

struct DecodeCase {
  const char* input;
  const char* want;
};

TEST(DecodeHTMLEntities, NamedReferences) {
  const DecodeCase cases[] = {
      {"a&amp;b", "a&b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&AMP;", "&"},
      {"&notin;", "\u2209"},
      // Two code points for one name.
      {"&NotEqualTilde;", "\u2242\u0338"},
      // Outside the Basic Multilingual Plane.
      {"&Afr;", "\U0001D504"},
      // The longest name of the table.
      {"&CounterClockwiseContourIntegral;", "\u2233"},
      {"&nbsp;x", "\u00A0x"},
      // Names are case-sensitive.
      {"&Amp;", "&Amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHTMLEntities(c.input), c.want) << c.input;
}

TEST(DecodeHTMLEntities, LegacyNamesWithoutSemicolonLongestFirst) {
  const DecodeCase cases[] = {
      {"a=1&times=3", "a=1\u00D7=3"},
      {"&notify=1", "\u00ACify=1"},
      {"&amp", "&"},
      {"&ampx", "&x"},
      // "notin" exists only with ";": the legacy "not" is the longest match.
      {"&notin", "\u00ACin"},
      {"&notit;", "\u00ACit;"},
      // "&copy" beats "&cop..." and the rest stays.
      {"&copyright", "\u00A9right"},
      {"&REGx", "\u00AEx"},
      // "&lt" is legacy, "&ltri" stays only with ";".
      {"&ltri;", "\u25C3"},
      {"&ltrix", "<rix"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHTMLEntities(c.input), c.want) << c.input;
}

TEST(DecodeHTMLEntities, NumericReferences) {
  const DecodeCase cases[] = {
      {"&#65;", "A"},
      {"&#65", "A"},
      {"&#x41;&#X42;&#x63", "ABc"},
      {"&#0065;", "A"},
      {"&#x4E2D;&#25991;", "\u4E2D\u6587"},
      {"&#x1F600;", "\U0001F600"},
      {"&#38;b=1", "&b=1"},
      // Replacements of the standard.
      {"&#0;", "\uFFFD"},
      {"&#xD800;", "\uFFFD"},
      {"&#xDFFF;", "\uFFFD"},
      {"&#x110000;", "\uFFFD"},
      {"&#99999999999999999999999;", "\uFFFD"},
      {"&#x10FFFF;", "\U0010FFFF"},
      {"&#x80;", "\u20AC"},
      {"&#150;", "\u2013"},
      {"&#x9F;", "\u0178"},
      // The unassigned Windows-1252 bytes stay as they are.
      {"&#x81;", "\u0081"},
      {"&#x9D;", "\u009D"},
      {"&#xA0;", "\u00A0"},
      // Digits end the reference; what follows stays.
      {"&#65x", "Ax"},
      {"&#x41g;", "Ag;"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHTMLEntities(c.input), c.want) << c.input;
}

TEST(DecodeHTMLEntities, TextThatIsNoReferenceStays) {
  const char* cases[] = {
      "",
      "plain text",
      "&",
      "a & b",
      "&&",
      "&;",
      "&#",
      "&#;",
      "&#x",
      "&#xg;",
      "&#-1;",
      "&unknownname;",
      "&xyz",
      "100%&=",
      "&\xE4\xB8\xAD",
      "\xFF&\xFE",
  };
  for (const char* c : cases) EXPECT_EQ(decodeHTMLEntities(c), c) << c;
}

// Every name of the table decodes to its value, with its own spelling, so a
// broken sort order or lookup of the generated table shows up here.
TEST(DecodeHTMLEntities, EveryNameOfTheTableDecodes) {
  ASSERT_EQ(detail::kNamedCharacterReferenceCount, 2231u);
  std::size_t withoutSemicolon = 0;
  for (std::size_t i = 0; i < detail::kNamedCharacterReferenceCount; ++i) {
    const auto& ref = detail::kNamedCharacterReferences[i];
    if (ref.name().back() != ';') ++withoutSemicolon;
    std::string input = "<&" + std::string(ref.name()) + ">";
    EXPECT_EQ(decodeHTMLEntities(input), "<" + std::string(ref.value()) + ">") << ref.name();
    if (i > 0) {
      EXPECT_LT(detail::kNamedCharacterReferences[i - 1].name(), ref.name());
    }
  }
  EXPECT_EQ(withoutSemicolon, 106u);
}

}  // namespace
}  // namespace imgfill
