#include "platform/local_time_zone.h"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace imgfill {

void pinLocalTimeZone() {
#if defined(__GLIBC__)
  // glibc's default zone file; ":" before a path means that file.
  static constexpr char kZoneFile[] = "/etc/localtime";
  if (std::getenv("TZ") != nullptr) return;
  // Without the file glibc falls back to UTC, and so would the setting; but
  // leave the environment as it was where nothing is gained.
  if (::access(kZoneFile, R_OK) != 0) return;
  ::setenv("TZ", ":/etc/localtime", 0);
#endif
}

}  // namespace imgfill
