/*
 * Runs argument lists through parseFlags with the option table and checks the outcome, the
 * collected values or the message. On Ok the values go on to optionsFromFlags, which builds the
 * Options that the expectations read; on Help or Bad the tests stop at the parse result.
 * formatUsage is checked apart, on a small table of its own. Each case parses afresh, so the tests
 * share no state.
 */
#include "cli/flag_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/option_table.h"

namespace imgfill::cli {
namespace {

// EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and can't be used in a
// function that returns Options. After a failed parse the conversion still runs.
Options readOptions(const std::vector<std::string>& args) {
  const FlagParse parse = parseFlags(optionTable(), args);
  EXPECT_EQ(parse.outcome, FlagOutcome::Ok) << parse.message;
  return optionsFromFlags(parse.values);
}

TEST(ParseFlags, DefaultsWhenNothingIsGiven) {
  const Options opts = readOptions({});
  EXPECT_EQ(opts.InputPath, "");
  EXPECT_EQ(opts.OutputPath, "");
  EXPECT_EQ(opts.DocsDir, "docs");
  EXPECT_EQ(opts.Threads, 0);
  EXPECT_EQ(opts.MaxPageFraction, 0.75);
  EXPECT_EQ(opts.RetryCount, 3);
  EXPECT_FALSE(opts.KeepPlaceholder);
  EXPECT_FALSE(opts.Fit);
  EXPECT_FALSE(opts.MaxPageFractionGiven);
}

TEST(ParseFlags, FitAndWhetherTheFractionWasGiven) {
  struct Case {
    std::vector<std::string> args;
    bool fit;
    bool fractionGiven;
    double fraction;
  };
  // Whether the fraction was given has to be tracked apart from its value: the first and fourth
  // cases both end at 0.75, yet only the fourth counts as given.
  const Case cases[] = {
      {{"-fit"}, true, false, 0.75},
      {{"--fit=false"}, false, false, 0.75},
      {{"-fit", "-max-page-frac", "0.5"}, true, true, 0.5},
      // Given with the default's value is still given.
      {{"-max-page-frac=0.75", "-fit=1"}, true, true, 0.75},
      // After the options stop, nothing counts as given.
      {{"x", "-max-page-frac", "0.5"}, false, false, 0.75},
  };
  for (const Case& c : cases) {
    const Options opts = readOptions(c.args);
    EXPECT_EQ(opts.Fit, c.fit) << c.args.front();
    EXPECT_EQ(opts.MaxPageFractionGiven, c.fractionGiven) << c.args.front();
    EXPECT_EQ(opts.MaxPageFraction, c.fraction) << c.args.front();
  }
}

TEST(ParseFlags, SyntaxRules) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string in;
    std::string docs;
    bool keep;
  };
  // An option that needs a value takes the next argument whatever it looks like, so -h and -- lose
  // their usual meaning there. A boolean takes a value only through =: in "-keep-placeholder false
  // -in a.docx" the flag becomes true, "false" is a non-option that stops the parse, and InputPath
  // stays empty. An explicit empty -docs replaces the default "docs".
  const Case cases[] = {
      {"one dash, next argument", {"-in", "a.docx"}, "a.docx", "docs", false},
      {"two dashes and =", {"--in=a.docx"}, "a.docx", "docs", false},
      {"= inside the value", {"-in=a=b.docx"}, "a=b.docx", "docs", false},
      {"empty value after =", {"-docs="}, "", "", false},
      {"empty next argument", {"-docs", ""}, "", "", false},
      {"next argument taken even with a dash", {"-in", "-h"}, "-h", "docs", false},
      {"next argument may be --", {"-in", "--", "-docs", "x"}, "--", "x", false},
      {"last value wins", {"-in", "a", "--in=b", "-in", "c"}, "c", "docs", false},
      {"bare boolean", {"-keep-placeholder", "-in", "a"}, "a", "docs", true},
      {"boolean with =", {"--keep-placeholder=false", "-in", "a"}, "a", "docs", false},
      {"boolean with =T", {"-keep-placeholder=T"}, "", "docs", true},
      {"boolean never takes the next argument",
       {"-keep-placeholder", "false", "-in", "a.docx"}, "", "docs", true},
      {"stops at a non-option", {"a.docx", "-in", "b.docx"}, "", "docs", false},
      {"stops at - alone", {"-docs", "d", "-", "-in", "b"}, "", "d", false},
      {"-- is consumed and stops", {"--", "-in", "b", "-x"}, "", "docs", false},
      {"nothing after the stop is checked", {"-in", "a", "x", "-bogus", "---"}, "a", "docs", false},
      {"help after the stop is ignored", {"x", "-help"}, "", "docs", false},
      {"Chinese value", {"-in", "报告.docx"}, "报告.docx", "docs", false},
  };
  for (const auto& c : cases) {
    const FlagParse parse = parseFlags(optionTable(), c.args);
    ASSERT_EQ(parse.outcome, FlagOutcome::Ok) << c.what << ": " << parse.message;
    const Options opts = optionsFromFlags(parse.values);
    EXPECT_EQ(opts.InputPath, c.in) << c.what;
    EXPECT_EQ(opts.DocsDir, c.docs) << c.what;
    EXPECT_EQ(opts.KeepPlaceholder, c.keep) << c.what;
  }
}

TEST(ParseFlags, NumbersOfEveryKind) {
  // Hex 0x10 is 16 and binary -0b11 is -3. A double holds 0.25 exactly, so plain equality works.
  const Options opts = readOptions(
      {"-threads", "0x10", "-retry=-0b11", "--max-page-frac", "2.5e-1", "-out", "o.docx"});
  EXPECT_EQ(opts.Threads, 16);
  EXPECT_EQ(opts.RetryCount, -3);
  EXPECT_EQ(opts.MaxPageFraction, 0.25);
  EXPECT_EQ(opts.OutputPath, "o.docx");
}

TEST(ParseFlags, ThreadsFallBackToWorkers) {
  struct Case {
    std::vector<std::string> args;
    std::int64_t threads;
  };
  // A positive -threads wins in either order; failing that, a positive -workers replaces it;
  // failing both, the -threads value stands, even a negative one. So -2 with 5 workers gives 5,
  // but -2 with 0 workers stays -2.
  const Case cases[] = {
      {{"-threads", "0", "-workers", "6"}, 6},
      {{"-threads", "3", "-workers", "6"}, 3},
      {{"-workers", "6", "-threads", "3"}, 3},
      {{"-workers", "6"}, 6},
      {{"-threads", "-2"}, -2},
      {{"-threads", "-2", "-workers", "0"}, -2},
      {{"-threads", "-2", "-workers", "5"}, 5},
      {{"-workers", "-7"}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readOptions(c.args).Threads, c.threads) << ::testing::PrintToString(c.args);
  }
}

TEST(ParseFlags, HelpRequests) {
  // A value after = doesn't matter, not even "no". The parse ends at the request, so -bogus after
  // --help goes unreported.
  const std::vector<std::vector<std::string>> helps = {
      {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"-help=no"}, {"--h="},
      {"-in", "a.docx", "-h"}, {"-threads", "2", "--help", "-bogus"},
  };
  for (const auto& args : helps) {
    EXPECT_EQ(parseFlags(optionTable(), args).outcome, FlagOutcome::Help)
        << ::testing::PrintToString(args);
  }
}

TEST(ParseFlags, BadArgumentsGiveTheirMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages name an option with one dash and without its value, so --x=1 is reported as -x, while
  // syntax errors show the argument whole. Quoted values are escaped, hence the doubled
  // backslashes in the expected strings. An empty value fails for numbers and booleans, though a
  // text option accepts it.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-In", "a"}, "flag provided but not defined: -In"},
      {{"-hh"}, "flag provided but not defined: -hh"},
      {{"-in", "a", "-图"}, "flag provided but not defined: -图"},
      {{"---in"}, "bad flag syntax: ---in"},
      {{"---"}, "bad flag syntax: ---"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=in"}, "bad flag syntax: --=in"},
      {{"-in"}, "flag needs an argument: -in"},
      {{"-docs", "d", "--retry"}, "flag needs an argument: -retry"},
      {{"-threads", "1.5"}, "invalid value \"1.5\" for flag -threads: parse error"},
      {{"-threads="}, "invalid value \"\" for flag -threads: parse error"},
      {{"-workers", "ten"}, "invalid value \"ten\" for flag -workers: parse error"},
      {{"-retry", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -retry: value out of range"},
      {{"-max-page-frac", "1e999"}, "invalid value \"1e999\" for flag -max-page-frac: value out of range"},
      {{"-max-page-frac=abc"}, "invalid value \"abc\" for flag -max-page-frac: parse error"},
      {{"-retry", "a\"b\\c\td"}, "invalid value \"a\\\"b\\\\c\\td\" for flag -retry: parse error"},
      {{"-retry", "\xff"}, "invalid value \"\\xff\" for flag -retry: parse error"},
      {{"-keep-placeholder=yes"}, "invalid boolean value \"yes\" for -keep-placeholder: parse error"},
      {{"--keep-placeholder="}, "invalid boolean value \"\" for -keep-placeholder: parse error"},
      // The first bad argument wins, even before a help request.
      {{"-x", "-h"}, "flag provided but not defined: -x"},
  };
  for (const auto& c : cases) {
    const FlagParse parse = parseFlags(optionTable(), c.args);
    ASSERT_EQ(parse.outcome, FlagOutcome::Bad) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parse.message, c.message) << ::testing::PrintToString(c.args);
  }
}

TEST(FormatUsage, DefaultNotesFollowTheKind) {
  // Each default is written with the type that goes with its kind: a bare -4 would be an int, a
  // bare literal a const char*.
  const std::vector<FlagDefinition> definitions = {
      {"b-text", FlagKind::Text, "t", std::string("a \"q\"")},
      {"a-int", FlagKind::Int, "i", std::int64_t{-4}},
      {"c-bool", FlagKind::Bool, "b", true},
      {"d-float", FlagKind::Float, "f", 0.0},
  };
  // The listing is sorted by name, whatever the order of the definitions. A default of 0.0 gets no
  // note, and a boolean shows no kind word. listingEntries cuts the line prefixes off by fixed
  // lengths, so it depends on this exact spacing.
  EXPECT_EQ(formatUsage("", definitions),
            "Usage of :\n"
            "  -a-int int\n    \ti (default -4)\n"
            "  -b-text string\n    \tt (default \"a \\\"q\\\"\")\n"
            "  -c-bool\n    \tb (default true)\n"
            "  -d-float float\n    \tf\n");
}

}  // namespace
}  // namespace imgfill::cli
