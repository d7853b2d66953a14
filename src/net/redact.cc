#include "net/redact.h"

namespace imgfill {

namespace {

bool endsKeyValue(char c) {
  switch (c) {
    case '&':
    case '#':
    case '"':
    case '\'':
    case '\\':
    case '<':
    case '>':
      return true;
    default:
      return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
  }
}

}  // namespace

std::string redactAccessKey(std::string_view text) {
  constexpr std::string_view name = "rkey=";
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t found = text.find(name, pos);
    while (found != std::string_view::npos && !(found > 0 && (text[found - 1] == '?' || text[found - 1] == '&'))) {
      found = text.find(name, found + 1);
    }
    if (found == std::string_view::npos) break;
    std::size_t valueStart = found + name.size();
    std::size_t valueEnd = valueStart;
    while (valueEnd < text.size() && !endsKeyValue(text[valueEnd])) ++valueEnd;
    out.append(text.substr(pos, valueStart - pos));
    if (valueEnd > valueStart) out.append(kRedactedKeyValue);
    pos = valueEnd;
  }
  out.append(text.substr(pos));
  return out;
}

Error redactAccessKey(const Error& error) {
  const Error* cause = error.cause();
  if (cause == nullptr) return Error(redactAccessKey(error.message()));
  // A wrapping error's message is its own context followed by the cause's
  // message; rebuild it the same way so the chain stays intact.
  const std::string& whole = error.message();
  const std::string& tail = cause->message();
  std::string_view before(whole);
  if (before.size() >= tail.size() && before.substr(before.size() - tail.size()) == tail) {
    before.remove_suffix(tail.size());
    Error rebuilt = Error::withCause(redactAccessKey(before), redactAccessKey(*cause));
    // A key split across the seam would slip through piecewise redaction.
    if (rebuilt.message() == redactAccessKey(whole)) return rebuilt;
  }
  return Error(redactAccessKey(whole));
}

}  // namespace imgfill
