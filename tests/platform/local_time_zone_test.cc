/*
 * Checks, with glibc only, that pinLocalTimeZone points an unset TZ at the system's zone file
 * without changing any sampled local time, and that it keeps a TZ already set. The tests change
 * the environment of the whole process, so the fixture saves TZ before each one and restores it
 * after.
 */
#include "platform/local_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#if defined(__GLIBC__)
namespace imgfill {
namespace {

// Local times of instants around the year, as the C library gives them now.
std::vector<std::string> localTimes() {
  std::vector<std::string> out;
  // Steps of 30 days and 3607 seconds give 13 samples over 366 days, so a zone's summer and winter
  // offsets both show.
  for (std::time_t t = 1700000000; t < 1700000000 + 366 * 86400; t += 30 * 86400 + 3607) {
    std::tm parts{};
    localtime_r(&t, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%F %T %z", &parts);
    out.emplace_back(text);
  }
  return out;
}

class LocalTimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    tzset();
  }
  // Empty means TZ was unset, which TearDown must keep apart from a TZ set to an empty string.
  std::optional<std::string> saved_;
};

TEST_F(LocalTimeZoneTest, AnUnsetZoneNamesTheSystemFileAndConvertsAlike) {
  if (!std::filesystem::exists("/etc/localtime")) GTEST_SKIP() << "no /etc/localtime here";
  ::unsetenv("TZ");
  tzset();
  const std::vector<std::string> before = localTimes();
  pinLocalTimeZone();
  ASSERT_NE(std::getenv("TZ"), nullptr);
  EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
  // localtime_r need not reread TZ by itself, so the new value is loaded before the times are
  // compared.
  tzset();
  EXPECT_EQ(localTimes(), before);
}

TEST_F(LocalTimeZoneTest, AZoneTheUserSetIsKept) {
  ::setenv("TZ", "Asia/Shanghai", 1);
  pinLocalTimeZone();
  EXPECT_STREQ(std::getenv("TZ"), "Asia/Shanghai");
}

}  // namespace
}  // namespace imgfill
#endif
