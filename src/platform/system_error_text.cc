#include "platform/system_error_text.h"

#include <cstring>

namespace imgfill {

std::string systemErrorText(int code) {
  char buffer[256] = {};
#ifdef _WIN32
  if (::strerror_s(buffer, sizeof buffer, code) != 0) return "error " + std::to_string(code);
  return buffer;
#elif defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU form returns the text, in `buffer` or in a static table.
  return ::strerror_r(code, buffer, sizeof buffer);
#else
  if (::strerror_r(code, buffer, sizeof buffer) != 0) return "error " + std::to_string(code);
  return buffer;
#endif
}

}  // namespace imgfill
