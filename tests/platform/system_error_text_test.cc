/*
 * Checks that systemErrorText gives the same text for an error number and for the matching
 * std::error_code, with the first letter lowered to fit inside a longer message. A made-up
 * category stands for errors from elsewhere and shows that a first word in capitals is left alone.
 */
#include "platform/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace imgfill {
namespace {

// A category of some library, whose texts are its own.
class LibraryCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "library"; }
  std::string message(int value) const override { return value == 1 ? "TLS handshake failed" : "Bad data"; }
};

const LibraryCategory& libraryCategory() {
  // std::error_code keeps a pointer to its category and compares categories by address, so a
  // single object must outlive every code made from it.
  static const LibraryCategory category;
  return category;
}

#ifdef __GLIBC__
// The wanted texts are glibc's own wording, so other C libraries skip this test.
TEST(SystemErrorText, ReadsInLowerCaseLikeOurMessages) {
  struct Case {
    int code;
    const char* want;
  };
  const Case cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {EIO, "input/output error"},
      {ENOSPC, "no space left on device"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(systemErrorText(c.code), c.want) << c.code;
    EXPECT_EQ(systemErrorText(std::error_code(c.code, std::generic_category())), c.want) << c.code;
    EXPECT_EQ(systemErrorText(std::error_code(c.code, std::system_category())), c.want) << c.code;
  }
}
#endif

TEST(SystemErrorText, TheStandardLibrarysErrorsReadLikeErrorNumbers) {
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(systemErrorText(missing), systemErrorText(ENOENT));
  // Without this, one fixed text for every error would pass the check above.
  EXPECT_NE(systemErrorText(ENOENT), systemErrorText(EACCES));
}

TEST(SystemErrorText, OtherCategoriesKeepAWordInCapitals) {
  EXPECT_EQ(systemErrorText(std::error_code(1, libraryCategory())), "TLS handshake failed");
  // "Bad" has only its first letter in capitals, so it is lowered, while "TLS" stays whole.
  EXPECT_EQ(systemErrorText(std::error_code(2, libraryCategory())), "bad data");
}

}  // namespace
}  // namespace imgfill
