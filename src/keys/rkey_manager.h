// The cache of access keys fetched from the key provider: one per run,
// shared by every download of every document.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace imgfill {

// Holds the current private and group key and the instant they expire, and
// asks the key provider at its endpoint for a new pair when
// there is no private key or the pair has expired.
//
// Thread safety: all operations may be called from any number of threads.
// One lock is held for a whole lookup, a refresh's network request included,
// so at most one key request is in flight per manager and threads that
// need a key meanwhile wait for its outcome.
class rkeyManager {
 public:
  using timePoint = std::chrono::system_clock::time_point;
  using clockFunction = std::function<timePoint()>;

  // A manager without keys that asks the provider at `rkeyEndpoint` (an
  // https address) and reads the system clock.
  explicit rkeyManager(std::string rkeyEndpoint);
  // The same, reading the time from `now` (tests move it).
  rkeyManager(std::string rkeyEndpoint, clockFunction now);

  rkeyManager(const rkeyManager&) = delete;
  rkeyManager& operator=(const rkeyManager&) = delete;

  // A key for requests of `appid`: from the cached pair while it is valid
  // (private key present and now strictly before its expiry), else after a
  // refresh. A failed refresh returns its error and keeps the previous
  // pair. Errors never contain a key.
  Result<std::string> Get(std::string_view appid);

 private:
  // Group key for the group appid when there is one, else the private key,
  // else the group key; "rkey not available" when both are empty.
  // REQUIRES: mu_ held.
  Result<std::string> selectRKey(std::string_view appid) const;

  // Fetches and stores a new pair; on any failure nothing changes.
  // REQUIRES: mu_ held.
  Status refreshLocked();

  const std::string endpoint_;
  const clockFunction now_;
  mutable std::mutex mu_;
  std::string privateKey_;
  std::string groupKey_;
  timePoint expiresAt_{};
};

}  // namespace imgfill
