/*
 * Loads libcurl at run time through loadCurlApi and checks the table of function pointers it
 * returns, or the error that names the library.
 */
#include "net/curl_api.h"

#include <gtest/gtest.h>

#include <string>

namespace imgfill::net_detail {
namespace {

TEST(CurlApi, LoadsTheSystemLibraryWithEveryFunction) {
  auto api = loadCurlApi(kCurlLibraryName);
  ASSERT_TRUE(api) << api.error().message();
  EXPECT_NE(api->global_init, nullptr);
  EXPECT_NE(api->easy_setopt, nullptr);
  EXPECT_NE(api->easy_header, nullptr);
  EXPECT_NE(api->multi_poll, nullptr);
  EXPECT_NE(api->multi_strerror, nullptr);
  // Calling through a pointer shows that it leads to the right function, which a null check
  // cannot.
  EXPECT_STREQ(api->easy_strerror(CURLE_OK), "No error");
}

#if defined(__linux__)
TEST(CurlApi, FailsWithAValueNamingTheLibrary) {
  struct Case {
    const char* library;
    // Only the start is compared, since the loader's own wording may follow it.
    std::string expectedStart;
  };
  const Case cases[] = {
      // Not there at all: the loader's reason follows.
      {"libimgfill-absent.so.0", "load libimgfill-absent.so.0: libimgfill-absent.so.0: "},
      // There, but no libcurl.
      {"libm.so.6", "load libm.so.6: no function curl_global_init"},
  };
  for (const Case& c : cases) {
    auto api = loadCurlApi(c.library);
    ASSERT_FALSE(api) << c.library;
    EXPECT_EQ(api.error().message().substr(0, c.expectedStart.size()), c.expectedStart);
  }
}
#endif

}  // namespace
}  // namespace imgfill::net_detail
