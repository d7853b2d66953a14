#include "keys/rkey_fragment.h"

#include "net/redact.h"
#include "text/unicode.h"

namespace imgfill {

Result<std::string> extractRKeyValue(std::string_view raw) {
  std::string_view s = trimUnicodeSpace(raw);
  if (s.empty()) return fail("empty rkey string");
  if (s.front() == '&') s.remove_prefix(1);
  if (std::size_t amp = s.find('&'); amp != std::string_view::npos) s = s.substr(0, amp);
  std::size_t eq = s.find('=');
  if (eq == std::string_view::npos) return std::string(s);
  std::string_view value = s.substr(eq + 1);
  // The fragment is quoted whole, and pieces after the first "&" may hold
  // another key.
  if (value.empty()) return fail("invalid rkey fragment: " + redactAccessKey(raw));
  return std::string(value);
}

}  // namespace imgfill
