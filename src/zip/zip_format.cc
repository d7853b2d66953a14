#include "zip/zip_format.h"

#include <algorithm>

#include "platform/local_time.h"
#include "text/unicode.h"

namespace imgfill::zip::format {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar,
// `month` 1-12.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

constexpr std::int64_t kSecondsPerDay = 86400;

// A local date and time counted in seconds as if it were UTC.
std::int64_t wallSeconds(const LocalTime& t) {
  return daysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

// How far the local zone is ahead of UTC at `when`.
std::int64_t zoneOffsetAt(std::int64_t when) {
  return wallSeconds(localTimeOf(static_cast<std::time_t>(when))) - when;
}

}  // namespace

DosTime dosTimeOf(std::time_t when) {
  LocalTime t = localTimeOf(when);
  if (t.year < 1980) t.year = 1980;
  DosTime out;
  out.date = static_cast<std::uint16_t>(((t.year - 1980) << 9) + (t.month << 5) + t.day);
  out.time = static_cast<std::uint16_t>((t.hour << 11) + (t.minute << 5) + (t.second >> 1));
  return out;
}

DosTime normalizedDosTime(DosTime stored) {
  std::int64_t year = ((stored.date >> 9) & 127) + 1980;
  int month = ((stored.date >> 5) & 15) - 1;  // from 0; -1 is December of the year before
  const int day = stored.date & 31;
  const int hour = (stored.time >> 11) & 31;
  const int minute = (stored.time >> 5) & 63;
  const int second = (stored.time << 1) & 62;
  if (month < 0) {
    month += 12;
    --year;
  }
  year += month / 12;
  month %= 12;
  // Seconds beyond 59 are added once the instant of the minute's 59th
  // second is found, which differs from counting them on at the end of a
  // skipped hour.
  const int counted = std::min(second, 59);
  const std::int64_t wall = (daysFromCivil(year, month + 1, 1) + day - 1) * kSecondsPerDay + hour * 3600 +
                            minute * 60 + counted;
  // The instant whose local time is `wall`: the zone's offset at a guess
  // gives the next guess until they agree. Where the clocks skipped `wall`,
  // the guesses take turns on either side of the change: the later one is
  // taken when the zone counts it as daylight saving time (the local time
  // moves on by the skip), else the earlier (it moves back, as where winter
  // is the zone's saving time, or the zone's standard offset grew).
  std::int64_t when = wall - zoneOffsetAt(wall);
  for (int round = 0; round < 4; ++round) {
    const std::int64_t next = wall - zoneOffsetAt(when);
    if (next == when) break;
    if (wall - zoneOffsetAt(next) == when) {
      const std::int64_t later = std::max(when, next);
      when = localTimeOf(static_cast<std::time_t>(later)).daylightSaving ? later : std::min(when, next);
      break;
    }
    when = next;
  }
  return dosTimeOf(static_cast<std::time_t>(when + second - counted));
}

bool nameIsUtf8(std::string_view name) {
  bool beyondAscii = false;
  for (std::size_t at = 0; at < name.size();) {
    const DecodedRune rune = decodeRune(name, at);
    if (!rune.valid) return false;
    beyondAscii |= rune.rune >= 0x80;
    at += rune.size;
  }
  return beyondAscii;
}

}  // namespace imgfill::zip::format
