/*
 * Checks how errors are wrapped and how the early-return macros pass them on. Small helpers that
 * succeed or fail on demand are chained through the macros, and the tests read the resulting
 * message, the cause chain and the returned value. Side effects count as well: whether code after
 * a macro runs, how often a context is built, and whether a value outlives the check.
 */
#include "base/error.h"
#include "support/errors/root_cause.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace imgfill {
namespace {

TEST(Error, WrappingPutsTheContextInFrontAndKeepsTheCause) {
  const Error os("no such file or directory");
  const Error open = wrapError("open document a.docx", os);
  const Error run = wrapError("outer", open);

  EXPECT_EQ(open.message(), "open document a.docx: no such file or directory");
  EXPECT_EQ(run.message(), "outer: open document a.docx: no such file or directory");
  // The next line dereferences the cause, so a null one has to end the test here.
  ASSERT_NE(run.cause(), nullptr);
  EXPECT_EQ(run.cause()->message(), open.message());
  EXPECT_EQ(errortest::rootCause(run).message(), "no such file or directory");
  EXPECT_EQ(os.cause(), nullptr);
  // Addresses are compared, not texts: an error without a cause is its own root, and rootCause
  // returns a reference to that very object.
  EXPECT_EQ(&errortest::rootCause(os), &os);
}

TEST(Error, WithCauseFollowsTheFormatTextExactly) {
  // "normalize %q: %w" and "verify output document %s: %w" style formats.
  const Error cause("missing host in image url \"x\"");
  // Unlike wrapError, which puts ": " between context and cause, withCause joins the two texts as
  // they are, so the separator has to be part of the prefix.
  EXPECT_EQ(Error::withCause("normalize \"x\": ", cause).message(),
            "normalize \"x\": missing host in image url \"x\"");
  EXPECT_EQ(Error::withCause("", cause).message(), cause.message());
  // rootCause returns a reference into the temporary error, which lives only to the end of this
  // expression; the message has to be read within it.
  EXPECT_EQ(errortest::rootCause(Error::withCause("prefix ", cause)).message(), cause.message());
}

Status failsWith(const std::string& message) { return fail(message); }

Result<int> valueOrFailure(bool ok) {
  if (!ok) return fail("no value");
  return 7;
}

Status plain(bool ok) {
  // The macro takes a Result<int> inside a function that returns Status, so only the error travels
  // on and the value is dropped.
  IMGFILL_RETURN_IF_ERROR(valueOrFailure(ok));
  // Success also ends in an error, with a text of its own, so a caller can tell that control went
  // past the macro.
  return failsWith("reached the end");
}

Status withContext(bool ok) {
  IMGFILL_RETURN_IF_ERROR_CTX(valueOrFailure(ok), "reading the value");
  return {};
}

// The value is move-only, so the assigning macro has to move it out of the result; a copy would
// not compile.
Result<std::unique_ptr<int>> boxed(bool ok) {
  if (!ok) return fail("no box");
  return std::make_unique<int>(5);
}

// Declares one value, assigns another to an existing variable, and counts how
// often the context is worked out.
Result<int> sumOfBoth(bool first, bool second, int* contextsMade) {
  const auto context = [contextsMade] {
    ++*contextsMade;
    return std::string("the box");
  };
  IMGFILL_ASSIGN_OR_RETURN(int value, valueOrFailure(first));
  std::unique_ptr<int> box;
  // The context is a call, and the macro must evaluate it only on failure. With both inputs good
  // the counter stays 0; when the first input fails, control has already left and this line does
  // not run.
  IMGFILL_ASSIGN_OR_RETURN_CTX(box, boxed(second), context());
  return value + *box;
}

TEST(Error, AssignOrReturnHandsOverTheValueOrReturnsTheError) {
  struct Case {
    bool first, second;
    std::string want;  // the error's message, or empty for the sum 12
    int contextsMade;
  };
  const Case cases[] = {
      {true, true, "", 0},
      {false, true, "no value", 0},
      {true, false, "the box: no box", 1},
      {false, false, "no value", 0},
  };
  for (const Case& c : cases) {
    int contextsMade = 0;
    const Result<int> sum = sumOfBoth(c.first, c.second, &contextsMade);
    if (c.want.empty()) {
      ASSERT_TRUE(sum.has_value());
      // The 7 of valueOrFailure plus the 5 of boxed.
      EXPECT_EQ(*sum, 12);
    } else {
      ASSERT_FALSE(sum.has_value());
      EXPECT_EQ(sum.error().message(), c.want);
    }
    EXPECT_EQ(contextsMade, c.contextsMade) << c.first << c.second;
  }
}

TEST(Error, ReturnIfErrorTakesAResultKeptInAVariable) {
  const auto check = [](bool ok) -> Status {
    const Result<int> kept = valueOrFailure(ok);
    IMGFILL_RETURN_IF_ERROR(kept);
    // The result is read again after the macro, which therefore may inspect a named variable but
    // not consume it.
    return *kept == 7 ? Status() : fail("kept value lost");
  };
  EXPECT_TRUE(check(true).has_value());
  EXPECT_EQ(check(false).error().message(), "no value");
}

TEST(Error, ReturnMacrosStopAtTheFirstFailure) {
  EXPECT_EQ(plain(false).error().message(), "no value");
  EXPECT_EQ(plain(true).error().message(), "reached the end");
  EXPECT_EQ(withContext(false).error().message(), "reading the value: no value");
  EXPECT_EQ(errortest::rootCause(withContext(false).error()).message(), "no value");
  EXPECT_TRUE(withContext(true).has_value());
  EXPECT_EQ(*valueOrFailure(true), 7);
}

}  // namespace
}  // namespace imgfill
