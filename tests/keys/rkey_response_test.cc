/*
 * Pins down which reply bodies decodeRKeyResponse turns into two keys and an expiry time, and
 * which it turns into an error. Two tables drive it: each row holds one body and becomes a test of
 * its own through the parameterised suites. Accepted rows are compared member by member, while
 * rejected rows only have to fail, so the wording of their errors is left free. A single test at
 * the end looks at the error text, which must not repeat the body.
 */
#include "keys/rkey_response.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

// One body with the members expected from it. A member that is absent or null is expected as "" or
// 0, so a row cannot tell those apart from an empty string or a zero in the body.
struct decodeCase {
  // Becomes part of the test's name, so it must be unique within the table and hold only
  // characters that GoogleTest accepts there.
  const char* name;
  std::string body;
  std::string privateRKey;
  std::string groupRKey;
  std::int64_t expiredTime;
};

class DecodeAccepts : public ::testing::TestWithParam<decodeCase> {};

TEST_P(DecodeAccepts, ReadsTheThreeMembers) {
  const decodeCase& c = GetParam();
  Result<RKeyResponse> r = decodeRKeyResponse(c.body);
  // Must end the test on failure, because the lines below reach through r, which then holds no
  // value.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->privateRKey, c.privateRKey);
  EXPECT_EQ(r->groupRKey, c.groupRKey);
  EXPECT_EQ(r->expiredTime, c.expiredTime);
}

// Only the first JSON value counts, so text after it is ignored. Member names match in any letter
// case, but an exact match wins whether it stands before or after the folded one. A null leaves
// the value read so far: "a" followed by null stays "a".
INSTANTIATE_TEST_SUITE_P(
    Bodies, DecodeAccepts,
    ::testing::Values(
        decodeCase{"all", R"({"private_rkey":"&rkey=P","group_rkey":"G","expired_time":1700000000})",
                   "&rkey=P", "G", 1700000000},
        decodeCase{"trailing", R"({"private_rkey":"a"} trailing)", "a", "", 0},
        decodeCase{"secondValueIgnored", R"({"private_rkey":"a"}{"private_rkey":"b"})", "a", "", 0},
        decodeCase{"surroundingSpace", " \n\t{\"private_rkey\" : \"a\"}\r\n", "a", "", 0},
        decodeCase{"nullBody", "null", "", "", 0},
        decodeCase{"nullBodyTrailing", "null garbage", "", "", 0},
        decodeCase{"emptyObject", "{}", "", "", 0},
        decodeCase{"nullMembers",
                   R"({"private_rkey":null,"group_rkey":null,"expired_time":null})", "", "", 0},
        decodeCase{"otherMembersAnyType",
                   R"({"x":[1,{"private_rkey":7}],"y":{"group_rkey":[]},"z":true,"private_rkey":"a"})",
                   "a", "", 0},
        decodeCase{"caseInsensitive", R"({"Private_RKey":"a","GROUP_RKEY":"b","Expired_Time":5})",
                   "a", "b", 5},
        decodeCase{"exactBeatsFoldedAfter", R"({"private_rkey":"exact","PRIVATE_RKEY":"folded"})",
                   "exact", "", 0},
        decodeCase{"exactBeatsFoldedBefore", R"({"PRIVATE_RKEY":"folded","private_rkey":"exact"})",
                   "exact", "", 0},
        decodeCase{"laterNullKeepsValue", R"({"private_rkey":"a","private_rkey":null})", "a", "", 0},
        decodeCase{"negativeTime", R"({"expired_time":-5})", "", "", -5},
        decodeCase{"int64Max", R"({"expired_time":9223372036854775807})", "", "",
                   std::numeric_limits<std::int64_t>::max()},
        decodeCase{"int64Min", R"({"expired_time":-9223372036854775808})", "", "",
                   std::numeric_limits<std::int64_t>::min()},
        decodeCase{"escapedString", R"({"private_rkey":"a\/b\u002bc"})", "a/b+c", "", 0}),
    [](const ::testing::TestParamInfo<decodeCase>& p) { return std::string(p.param.name); });

struct rejectCase {
  const char* name;
  std::string body;
};

class DecodeRejects : public ::testing::TestWithParam<rejectCase> {};

// Needs no more than the failure itself, so a row with several things wrong does not show which
// one was noticed.
TEST_P(DecodeRejects, Fails) {
  Result<RKeyResponse> r = decodeRKeyResponse(GetParam().body);
  EXPECT_FALSE(r);
}

// Types are checked even for values that would not be used: a private_rkey of 1 fails although "a"
// follows it. The time must be written as a plain integer, so 1.0 and 1e3 fail though both are
// whole. 9223372036854775807 is the last time accepted, and one more is refused rather than
// wrapped.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DecodeRejects,
    ::testing::Values(rejectCase{"empty", ""}, rejectCase{"blank", "  \n"},
                      rejectCase{"array", "[]"}, rejectCase{"string", R"("abc")"},
                      rejectCase{"number", "12"}, rejectCase{"boolean", "true"},
                      rejectCase{"truncated", R"({"private_rkey":"a")"},
                      rejectCase{"notJson", "<html>bad gateway</html>"},
                      rejectCase{"privateNumber", R"({"private_rkey":5})"},
                      rejectCase{"privateObject", R"({"private_rkey":{}})"},
                      rejectCase{"groupBool", R"({"group_rkey":false})"},
                      rejectCase{"groupArray", R"({"group_rkey":["a"]})"},
                      rejectCase{"timeString", R"({"expired_time":"1700000000"})"},
                      rejectCase{"timeFraction", R"({"expired_time":1.5})"},
                      rejectCase{"timeWholeFraction", R"({"expired_time":1.0})"},
                      rejectCase{"timeExponent", R"({"expired_time":1e3})"},
                      rejectCase{"timeAboveInt64", R"({"expired_time":9223372036854775808})"},
                      rejectCase{"timeAboveUint64", R"({"expired_time":18446744073709551616})"},
                      rejectCase{"timeBelowInt64", R"({"expired_time":-9223372036854775809})"},
                      rejectCase{"foldedWrongType", R"({"PRIVATE_RKEY":1})"},
                      rejectCase{"overriddenWrongType", R"({"private_rkey":1,"private_rkey":"a"})"},
                      rejectCase{"shadowedWrongType", R"({"private_rkey":"a","Private_Rkey":[]})"}),
    [](const ::testing::TestParamInfo<rejectCase>& p) { return std::string(p.param.name); });

// The string in this body is never closed, so decoding fails in the middle of the key. Searching
// for "SECRET" rather than the whole "SECRETKEY" also catches a message that quotes only the first
// part of it.
TEST(DecodeRKeyResponse, SyntaxErrorsDoNotQuoteTheBody) {
  Result<RKeyResponse> r = decodeRKeyResponse(R"({"private_rkey":"SECRETKEY)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().find("SECRET"), std::string::npos) << r.error().message();
}

}  // namespace
}  // namespace imgfill
