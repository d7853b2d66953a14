/*
 * Splits a time into local fields with localtime_r, rebasing tm_year 124 and tm_mon 0 to 2024 and
 * 1.
 */
#include "platform/local_time.h"

namespace imgfill {

LocalTime localTimeOf(std::time_t when) {
  std::tm fields{};
  localtime_r(&when, &fields);
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
          fields.tm_min,         fields.tm_sec,     fields.tm_isdst > 0};
}

}  // namespace imgfill
