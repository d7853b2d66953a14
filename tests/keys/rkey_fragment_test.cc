/*
 * Runs extractRKeyValue over a table of raw fragments and compares either the key or the exact
 * error text.
 */
#include "keys/rkey_fragment.h"

#include <string>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

struct fragmentCase {
  std::string raw;
  bool ok;
  std::string expected;  // the key, or the error message
};

TEST(ExtractRKeyValue, Table) {
  // Outer blanks, Unicode ones included, and one leading & go first; the text up to the next & is
  // then cut after its first =. So "rkey=a=b==" gives "a=b==", and "&&rkey=KEY" gives an empty key
  // without an error.
  const fragmentCase cases[] = {
      {"&rkey=KEY&a=1&b=2", true, "KEY"},
      {"rkey=KEY", true, "KEY"},
      {"KEY", true, "KEY"},
      {"  KEY \t", true, "KEY"},
      {"\u3000rkey=KEY\u00a0", true, "KEY"},
      {"rkey=a=b==", true, "a=b=="},
      {"x=K+/%2B", true, "K+/%2B"},
      {"=KEY", true, "KEY"},
      {"&", true, ""},
      {"&&rkey=KEY", true, ""},
      {"KEY&rkey=OTHER", true, "KEY"},
      {"rkey=", false, "invalid rkey fragment: rkey="},
      {" &rkey=&x=1 ", false, "invalid rkey fragment:  &rkey=&x=1 "},
      {"=", false, "invalid rkey fragment: ="},
      {"&rkey=&rkey=SECRET", false, "invalid rkey fragment: &rkey=&rkey=REDACTED"},
      {"", false, "empty rkey string"},
      {" \t\n\u2028", false, "empty rkey string"},
  };
  for (const fragmentCase& c : cases) {
    SCOPED_TRACE("raw: [" + c.raw + "]");
    Result<std::string> r = extractRKeyValue(c.raw);
    // The next line reads the value or the error according to c.ok, so both must agree first.
    ASSERT_EQ(static_cast<bool>(r), c.ok);
    EXPECT_EQ(c.ok ? *r : r.error().message(), c.expected);
  }
}

}  // namespace
}  // namespace imgfill
