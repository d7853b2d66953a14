/*
 * Packs time stamps into the two 16-bit DOS fields of a ZIP entry, unpacks and repacks stored
 * ones, and tells whether a name needs to count as UTF-8.
 */
#include "docx/zip_format.h"

#include "text/unicode.h"

namespace imgfill::docx::zipformat {

namespace {

std::tm localTime(std::time_t when) {
  std::tm fields{};
#if defined(_WIN32)
  localtime_s(&fields, &when);
#else
  localtime_r(&when, &fields);
#endif
  return fields;
}

}  // namespace

DosTime dosTimeOf(std::time_t when) {
  std::tm t = localTime(when);
  // Only the year is lifted to 1980, where DOS dates begin; month, day and time stay.
  if (t.tm_year < 80) t.tm_year = 80;
  DosTime out;
  out.date = static_cast<std::uint16_t>(((t.tm_year + 1900 - 1980) << 9) + ((t.tm_mon + 1) << 5) + t.tm_mday);
  out.time = static_cast<std::uint16_t>((t.tm_hour << 11) + (t.tm_min << 5) + (t.tm_sec >> 1));
  return out;
}

DosTime normalizedDosTime(DosTime stored) {
  std::tm t{};
  t.tm_year = ((stored.date >> 9) & 127) + 1980 - 1900;
  t.tm_mon = ((stored.date >> 5) & 15) - 1;
  t.tm_mday = stored.date & 31;
  t.tm_hour = (stored.time >> 11) & 31;
  t.tm_min = (stored.time >> 5) & 63;
  t.tm_sec = (stored.time << 1) & 62;
  t.tm_isdst = -1;
  // mktime carries out-of-range fields over: a zero date means day 0 of month -1, 30 November
  // 1979, and comes out as 30 November 1980.
  return dosTimeOf(std::mktime(&t));
}

bool nameIsUtf8(std::string_view name) {
  bool beyondAscii = false;
  for (std::size_t at = 0; at < name.size();) {
    const DecodedRune rune = decodeRune(name, at);
    if (!rune.valid) return false;
    beyondAscii |= rune.rune >= 0x80;
    at += rune.size;
  }
  // A purely ASCII name gives false.
  return beyondAscii;
}

}  // namespace imgfill::docx::zipformat
