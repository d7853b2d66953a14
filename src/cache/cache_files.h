// Names and lookups of the image cache on disk.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

// The SHA-1 digest of the bytes of `raw` as 40 lower-case hex digits.
std::string hashURL(std::string_view raw);

// The path of the cached picture `hash` in `dir`: the first of hash + ".jpg",
// ".png", ".gif", ".bmp", ".tiff", ".webp" that exists; empty when none does
// (a failing status query counts as absent). Touches nothing but file
// status. Thread-safe.
std::string findExistingImage(std::string_view dir, std::string_view hash);

}  // namespace imgfill
