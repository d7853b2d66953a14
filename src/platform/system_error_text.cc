#include "platform/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace imgfill {
namespace {

// "No such file" becomes "no such file"; a word in capitals such as "TLS"
// stays as it is.
std::string lowerFirstLetter(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

std::string systemText(int code) {
  char buffer[256] = {};
#ifdef _WIN32
  // The C library's text for it ("resource device") says nothing to a user
  // whose document is open in a word processor.
  if (code == EBUSY) return "the file is open in another program";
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

}  // namespace

std::string systemErrorText(int code) { return lowerFirstLetter(systemText(code)); }

std::string systemErrorText(const std::error_code& code) {
  bool errorNumber = code.category() == std::generic_category();
#ifndef _WIN32
  // Here the system category's values are error numbers too.
  errorNumber = errorNumber || code.category() == std::system_category();
#endif
  return errorNumber ? systemErrorText(code.value()) : lowerFirstLetter(code.message());
}

}  // namespace imgfill
