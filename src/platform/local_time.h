// Local time as the C library's zone gives it.
#pragma once

#include <ctime>

namespace imgfill {

// The local date and time at `when`: year (e.g. 2024), month 1-12, day
// 1-31, hour, minute, second, and whether the zone counts it as daylight
// saving time. The zone is read once per process (the C
// library's localtime_r does not look at it again, where mktime would).
struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool daylightSaving = false;
};
LocalTime localTimeOf(std::time_t when);

}  // namespace imgfill
