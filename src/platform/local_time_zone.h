// How the C library finds the local time zone.
#pragma once

namespace imgfill {

// Names the system's local time zone file in TZ when TZ is unset, which
// the C library reads as the same zone. Unset, glibc looks at the file again
// for every local-time conversion: the archive library converts the time of
// every entry it reads, which was two file statuses per entry (100,000 for a
// document of 50,000 pictures). Set, the zone is read once. Does nothing
// where the C library is another, or when TZ is set.
// Call before any thread starts: it changes the environment.
void pinLocalTimeZone();

}  // namespace imgfill
