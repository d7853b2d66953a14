#include "base/error.h"

#include <gtest/gtest.h>

#include <string>

namespace imgfill {
namespace {

TEST(Error, WrappingPutsTheContextInFrontAndKeepsTheCause) {
  const Error os("no such file or directory");
  const Error open = wrapError("open document a.docx", os);
  const Error run = wrapError("outer", open);

  EXPECT_EQ(open.message(), "open document a.docx: no such file or directory");
  EXPECT_EQ(run.message(), "outer: open document a.docx: no such file or directory");
  ASSERT_NE(run.cause(), nullptr);
  EXPECT_EQ(run.cause()->message(), open.message());
  EXPECT_EQ(run.root().message(), "no such file or directory");
  EXPECT_EQ(os.cause(), nullptr);
  EXPECT_EQ(&os.root(), &os);
}

TEST(Error, WithCauseFollowsTheFormatTextExactly) {
  // "normalize %q: %w" and "verify output document %s: %w" style formats.
  const Error cause("missing host in image url \"x\"");
  EXPECT_EQ(Error::withCause("normalize \"x\": ", cause).message(),
            "normalize \"x\": missing host in image url \"x\"");
  EXPECT_EQ(Error::withCause("", cause).message(), cause.message());
  EXPECT_EQ(Error::withCause("prefix ", cause).root().message(), cause.message());
}

Status failsWith(const std::string& message) { return fail(message); }

Result<int> valueOrFailure(bool ok) {
  if (!ok) return fail("no value");
  return 7;
}

Status plain(bool ok) {
  IMGFILL_RETURN_IF_ERROR(valueOrFailure(ok));
  return failsWith("reached the end");
}

Status withContext(bool ok) {
  IMGFILL_RETURN_IF_ERROR_CTX(valueOrFailure(ok), "reading the value");
  return {};
}

TEST(Error, ReturnMacrosStopAtTheFirstFailure) {
  EXPECT_EQ(plain(false).error().message(), "no value");
  EXPECT_EQ(plain(true).error().message(), "reached the end");
  EXPECT_EQ(withContext(false).error().message(), "reading the value: no value");
  EXPECT_EQ(withContext(false).error().root().message(), "no value");
  EXPECT_TRUE(withContext(true).has_value());
  EXPECT_EQ(*valueOrFailure(true), 7);
}

}  // namespace
}  // namespace imgfill
