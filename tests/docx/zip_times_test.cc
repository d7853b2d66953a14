// The times of copied entries, as they have always been written: read as
// local time and written back, out-of-range fields rolled over and skipped
// local times moved forward. Checked in zones with every kind of change
// (clocks forward and back by an hour, by half an hour, a whole day
// skipped, a change at midnight, a winter time counted as the shift),
// against a table worked out by hand and against the C library's own round
// trip of every time around each change.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "zip/zip_format.h"

#if defined(__GLIBC__)
namespace imgfill::docx {
namespace {

using zip::format::DosTime;

zip::format::DosTime dos(int year, int month, int day, int hour, int minute, int second) {
  return {static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2),
          static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day)};
}

std::string text(zip::format::DosTime t) {
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", (t.date >> 9) + 1980, (t.date >> 5) & 15,
                t.date & 31, t.time >> 11, (t.time >> 5) & 63, (t.time & 31) * 2);
  return out;
}

zip::format::DosTime libraryRoundTripOnce(zip::format::DosTime stored) {
  std::tm t{};
  t.tm_year = ((stored.date >> 9) & 127) + 1980 - 1900;
  t.tm_mon = ((stored.date >> 5) & 15) - 1;
  t.tm_mday = stored.date & 31;
  t.tm_hour = (stored.time >> 11) & 31;
  t.tm_min = (stored.time >> 5) & 63;
  t.tm_sec = (stored.time << 1) & 62;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  std::tm back{};
  localtime_r(&when, &back);
  if (back.tm_year < 80) back.tm_year = 80;
  return dos(back.tm_year + 1900, back.tm_mon + 1, back.tm_mday, back.tm_hour, back.tm_min, back.tm_sec);
}

// The C library's round trip: the fields read as local time by mktime and
// the instant written back as local time. mktime starts from the offset of
// its previous call: where that changes the answer (the last seconds of an
// hour that comes twice, given as 60 or 62, land in one hour or the other)
// the round trip never had one answer, and nothing is returned.
std::optional<zip::format::DosTime> libraryRoundTrip(zip::format::DosTime stored) {
  std::optional<zip::format::DosTime> answer;
  // Started from the offsets of a few days before and after.
  for (const int days : {-3, 3}) {
    std::tm prime{};
    prime.tm_year = ((stored.date >> 9) & 127) + 1980 - 1900;
    prime.tm_mon = ((stored.date >> 5) & 15) - 1;
    prime.tm_mday = (stored.date & 31) + days;
    prime.tm_hour = 12;
    prime.tm_isdst = -1;
    std::mktime(&prime);
    const zip::format::DosTime one = libraryRoundTripOnce(stored);
    if (answer && (answer->date != one.date || answer->time != one.time)) return std::nullopt;
    answer = one;
  }
  return answer;
}

class ZipTimesTest : public ::testing::Test {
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
  static bool useZone(const char* zone) {
    if (!std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone)) return false;
    ::setenv("TZ", zone, 1);
    tzset();
    return true;
  }
  std::optional<std::string> saved_;
};

TEST_F(ZipTimesTest, TimesWorkedOutByHand) {
  const struct {
    const char* zone;
    zip::format::DosTime stored;
    const char* written;
  } cases[] = {
      {"UTC", dos(2024, 3, 5, 14, 30, 10), "2024-03-05 14:30:10"},
      {"UTC", dos(2023, 2, 31, 0, 0, 0), "2023-03-03 00:00:00"},
      {"UTC", dos(2024, 2, 30, 0, 0, 0), "2024-03-01 00:00:00"},
      {"UTC", {0, 0}, "1980-11-30 00:00:00"},
      {"UTC", dos(2024, 13, 1, 0, 0, 0), "2025-01-01 00:00:00"},
      {"UTC", dos(2024, 12, 31, 31, 63, 62), "2025-01-01 08:04:02"},
      // A year beyond 2107 does not fit the field: it wraps round.
      {"UTC", dos(2107, 15, 31, 31, 63, 62), "1980-04-01 08:04:02"},
      // Clocks forward at 02:00 local: the skipped hour moves on by one.
      {"America/New_York", dos(2024, 3, 10, 2, 30, 0), "2024-03-10 03:30:00"},
      {"America/New_York", dos(2024, 3, 10, 1, 59, 58), "2024-03-10 01:59:58"},
      {"America/New_York", dos(2024, 3, 10, 1, 59, 62), "2024-03-10 03:00:02"},
      {"America/New_York", dos(2024, 3, 10, 2, 59, 60), "2024-03-10 04:00:00"},
      {"America/New_York", dos(2024, 3, 10, 3, 0, 0), "2024-03-10 03:00:00"},
      // Clocks back at 02:00: the hour that comes twice stays as it is.
      {"America/New_York", dos(2024, 11, 3, 1, 30, 0), "2024-11-03 01:30:00"},
      {"Europe/Berlin", dos(2024, 3, 31, 2, 30, 0), "2024-03-31 03:30:00"},
      {"Europe/Berlin", dos(2024, 10, 27, 2, 30, 0), "2024-10-27 02:30:00"},
      // Half an hour forward at 02:00.
      {"Australia/Lord_Howe", dos(2024, 10, 6, 2, 15, 0), "2024-10-06 02:45:00"},
      // Where the zone's flag is alike on both sides, the C library's answer
      // depended on its previous call; these are the answers it gave after
      // the times of other years. December 30 of 2011 never happened there.
      {"Pacific/Apia", dos(2011, 12, 30, 12, 0, 0), "2011-12-31 12:00:00"},
      // Forward at midnight.
      {"America/Sao_Paulo", dos(2018, 11, 4, 0, 30, 0), "2018-11-04 01:30:00"},
      // Winter counted as the saving time: the skipped hour moves back.
      {"Europe/Dublin", dos(2024, 3, 31, 1, 30, 0), "2024-03-31 00:30:00"},
      // Half an hour skipped without saving time: moves back.
      {"Asia/Pyongyang", dos(2018, 5, 4, 23, 45, 0), "2018-05-04 23:15:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + text(c.stored));
    if (!useZone(c.zone)) {
      ADD_FAILURE() << "no zone " << c.zone << " (tzdata)";
      continue;
    }
    EXPECT_EQ(text(zip::format::normalizedDosTime(c.stored)), c.written);
  }
}

TEST_F(ZipTimesTest, EveryTimeAroundEachChangeAsTheLibraryRoundTripsIt) {
  for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin", "Europe/Dublin", "Australia/Lord_Howe",
                           "Pacific/Apia", "America/Sao_Paulo", "Asia/Shanghai", "Asia/Pyongyang"}) {
    SCOPED_TRACE(zone);
    if (!useZone(zone)) {
      ADD_FAILURE() << "no zone " << zone << " (tzdata)";
      continue;
    }
    int compared = 0;
    int undecided = 0;
    // The days whose midnight offsets differ from the next day's, in some
    // years of the range, and the days on either side.
    for (int year : {1980, 1996, 2011, 2018, 2024, 2107}) {
      for (int yday = 0; yday < 366; ++yday) {
        std::tm noon{};
        noon.tm_year = year - 1900;
        noon.tm_mday = 1 + yday;
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        const std::time_t at = std::mktime(&noon);
        std::tm before{}, after{};
        const std::time_t early = at - 86400, late = at + 86400;
        localtime_r(&early, &before);
        localtime_r(&late, &after);
        if (before.tm_gmtoff == after.tm_gmtoff && yday != 59) continue;
        if (noon.tm_year + 1900 != year) continue;
        for (int hour = 0; hour < 32; ++hour) {
          for (int minute = 0; minute < 64; ++minute) {
            for (int second : {0, 58, 60, 62}) {
              const zip::format::DosTime stored = dos(year, noon.tm_mon + 1, noon.tm_mday, hour, minute, second);
              const std::optional<zip::format::DosTime> expected = libraryRoundTrip(stored);
              if (!expected) {
                ++undecided;
                continue;
              }
              const zip::format::DosTime written = zip::format::normalizedDosTime(stored);
              ++compared;
              if (written.date != expected->date || written.time != expected->time) {
                ADD_FAILURE() << text(stored) << ": written " << text(written) << ", expected " << text(*expected);
                return;
              }
            }
          }
        }
      }
    }
    // Most times have one answer; in zones whose changes leave the saving
    // time flag alike (a day skipped, the standard offset moved) so do the
    // skipped times not.
    EXPECT_GT(compared, 10 * undecided) << undecided << " times without one answer";
  }
}

}  // namespace
}  // namespace imgfill::docx
#endif
