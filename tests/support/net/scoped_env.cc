/*
 * Saves an environment variable, changes it, and writes the saved state back on destruction;
 * ScopedNoProxy does this for eight proxy variables.
 */
#include "support/net/scoped_env.h"

#include <cstdlib>
#include <utility>

namespace imgfill::testnet {

namespace {
// An unset variable gives nullopt and an empty one gives "", so each is restored as it was.
std::optional<std::string> readEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void writeEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
}  // namespace

// previous_ is read from name_, so name_ must stay declared first.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(readEnv(name_)) {
  writeEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { writeEnv(name_, previous_); }

ScopedNoProxy::ScopedNoProxy()
    : http_("http_proxy", std::nullopt),
      httpUpper_("HTTP_PROXY", std::nullopt),
      https_("https_proxy", std::nullopt),
      httpsUpper_("HTTPS_PROXY", std::nullopt),
      all_("all_proxy", std::nullopt),
      allUpper_("ALL_PROXY", std::nullopt),
      no_("no_proxy", std::nullopt),
      noUpper_("NO_PROXY", std::nullopt) {}

}  // namespace imgfill::testnet
