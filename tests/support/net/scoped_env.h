// Sets or clears one environment variable for the lifetime of the object and
// puts the previous state back afterwards. Not thread-safe: use it only while
// no other thread of the test reads the environment.
#pragma once

#include <optional>
#include <string>

namespace imgfill::testnet {

class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when `value` is empty.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Removes every proxy variable (both spellings) for the lifetime of the
// object, so that loopback traffic of a test never goes to a proxy of the
// machine that runs the tests.
class ScopedNoProxy {
 public:
  ScopedNoProxy();

 private:
  ScopedEnv http_, httpUpper_, https_, httpsUpper_, all_, allUpper_, no_, noUpper_;
};

}  // namespace imgfill::testnet
