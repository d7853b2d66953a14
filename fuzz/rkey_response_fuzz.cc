// Feeds arbitrary bytes to the reader of the access-key provider's answer
// and to the key fragment reduction, the way a key refresh uses them: the
// body is decoded, then each fragment it names is reduced to a key. Neither
// may crash; a decoded body decodes the same with anything appended after
// its first value; a key is a piece of its fragment without "&"; errors have
// fixed forms that never quote the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "keys/rkey_fragment.h"
#include "keys/rkey_response.h"

namespace {

[[noreturn]] void failCheck(const char* what, std::string_view input) {
  std::fprintf(stderr, "check failed: %s\ninput: [%.*s]\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

void checkFragment(std::string_view raw) {
  const imgfill::Result<std::string> key = imgfill::extractRKeyValue(raw);
  if (!key) {
    const std::string& message = key.error().message();
    if (message != "empty rkey string" && message.rfind("invalid rkey fragment: ", 0) != 0) {
      failCheck("fragment error of an unknown form", raw);
    }
    return;
  }
  if (key->find('&') != std::string::npos) failCheck("key holds \"&\"", raw);
  if (raw.find(*key) == std::string_view::npos) failCheck("key is no piece of its fragment", raw);
}

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isKnownDecodeError(std::string_view message) {
  if (message == "invalid json" || message == "response is not a json object") return true;
  constexpr std::string_view at = "invalid json at byte ";
  if (message.substr(0, at.size()) == at) return allDigits(message.substr(at.size()));
  for (std::string_view field : {"private_rkey", "group_rkey", "expired_time"}) {
    for (std::string_view tail : {" is out of the 64-bit integer range", " is not an integer",
                                  " has the wrong type"}) {
      if (message == "member " + std::string(field) + std::string(tail)) return true;
    }
  }
  return false;
}

bool sameResponse(const imgfill::RKeyResponse& a, const imgfill::RKeyResponse& b) {
  return a.privateRKey == b.privateRKey && a.groupRKey == b.groupRKey &&
         a.expiredTime == b.expiredTime;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  checkFragment(body);

  const imgfill::Result<imgfill::RKeyResponse> decoded = imgfill::decodeRKeyResponse(body);
  if (!decoded) {
    // The body may hold keys: an error never quotes it, so every message
    // is one of a few fixed forms.
    if (!isKnownDecodeError(decoded.error().message())) failCheck("unexpected error form", body);
    return 0;
  }
  // Whatever follows the first value is ignored.
  const std::string longer = std::string(body) + " ]\"{";
  const imgfill::Result<imgfill::RKeyResponse> again = imgfill::decodeRKeyResponse(longer);
  if (!again || !sameResponse(*decoded, *again)) {
    failCheck("text after the first value changed the answer", body);
  }
  if (!decoded->privateRKey.empty()) checkFragment(decoded->privateRKey);
  if (!decoded->groupRKey.empty()) checkFragment(decoded->groupRKey);
  return 0;
}
