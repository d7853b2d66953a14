#include "net/redact.h"

#include <gtest/gtest.h>

namespace imgfill {
namespace {

struct RedactCase {
  const char* input;
  const char* expected;
};

TEST(RedactAccessKey, ReplacesEveryKeyValueAndNothingElse) {
  const RedactCase cases[] = {
      {"https://h/p?rkey=SECRET", "https://h/p?rkey=REDACTED"},
      {"https://h/p?a=1&rkey=SECRET&b=2", "https://h/p?a=1&rkey=REDACTED&b=2"},
      {"https://h/p?rkey=SECRET#frag", "https://h/p?rkey=REDACTED#frag"},
      {"https://h/p?a=1&rkey=ab%2Fc%2B%3D%3D", "https://h/p?a=1&rkey=REDACTED"},
      {"get \"https://h/p?rkey=S3CR3T\": Operation timed out",
       "get \"https://h/p?rkey=REDACTED\": Operation timed out"},
      {"a https://h/?rkey=one b https://h/?x&rkey=two", "a https://h/?rkey=REDACTED b https://h/?x&rkey=REDACTED"},
      {"https://h/p?rkey=&a=1", "https://h/p?rkey=&a=1"},
      {"https://h/p?xrkey=keep&rkeys=keep", "https://h/p?xrkey=keep&rkeys=keep"},
      {"rkey=nothing-before-it", "rkey=nothing-before-it"},
      {"no address at all", "no address at all"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactAccessKey(std::string_view(c.input)), c.expected) << c.input;
  }
}

TEST(RedactAccessKey, ColonAfterAnUnquotedKeyIsPartOfTheValue) {
  // Without quotes nothing tells where the key ends, so the whole token goes;
  // better too much than a leak.
  EXPECT_EQ(redactAccessKey(std::string_view("get https://h/p?rkey=K: refused")),
            "get https://h/p?rkey=REDACTED refused");
}

TEST(RedactAccessKey, KeepsTheCauseChainOfAnError) {
  Error inner("parse \"https://h/p?rkey=SECRET%zz\": invalid URL escape");
  Error outer = wrapError("parse url", inner);
  Error redacted = redactAccessKey(outer);
  EXPECT_EQ(redacted.message(), "parse url: parse \"https://h/p?rkey=REDACTED\": invalid URL escape");
  ASSERT_NE(redacted.cause(), nullptr);
  EXPECT_EQ(redacted.cause()->message(), "parse \"https://h/p?rkey=REDACTED\": invalid URL escape");
}

}  // namespace
}  // namespace imgfill
