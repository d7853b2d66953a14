#include "keys/rkey_manager.h"

#include <utility>

#include "keys/rkey_expiry.h"
#include "keys/rkey_fragment.h"
#include "links/app_ids.h"
#include "keys/rkey_response.h"
#include "net/http_client.h"

namespace imgfill {
namespace {

constexpr std::chrono::seconds providerTimeLimit{30};

// A real answer is a few hundred bytes; a provider that sends more than this
// is broken and must not fill the memory.
constexpr std::size_t kMaxProviderBody = std::size_t{1} << 20;

// The rest of the body; a failed read is the client's error, unchanged.
Result<std::string> readBody(HttpResponse& response) {
  std::string body;
  char buffer[16 * 1024];
  for (;;) {
    IMGFILL_ASSIGN_OR_RETURN(std::size_t n, response.read(buffer, sizeof buffer));
    if (n == 0) return body;
    if (n > kMaxProviderBody - body.size()) return fail("rkey response larger than 1 MiB");
    body.append(buffer, n);
  }
}

}  // namespace

rkeyManager::rkeyManager(std::string rkeyEndpoint)
    : rkeyManager(std::move(rkeyEndpoint), [] { return std::chrono::system_clock::now(); }) {}

rkeyManager::rkeyManager(std::string rkeyEndpoint, clockFunction now)
    : endpoint_(std::move(rkeyEndpoint)), now_(std::move(now)) {}

Result<std::string> rkeyManager::Get(std::string_view appid) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!privateKey_.empty() && now_() < expiresAt_) return selectRKey(appid);
  IMGFILL_RETURN_IF_ERROR(refreshLocked());
  return selectRKey(appid);
}

Result<std::string> rkeyManager::selectRKey(std::string_view appid) const {
  if (isGroupAppID(appid) && !groupKey_.empty()) return groupKey_;
  if (!privateKey_.empty()) return privateKey_;
  if (!groupKey_.empty()) return groupKey_;
  return fail("rkey not available");
}

Status rkeyManager::refreshLocked() {
  Result<std::unique_ptr<HttpResponse>> reply =
      httpGet(endpoint_, providerTimeLimit);
  IMGFILL_RETURN_IF_ERROR(reply);
  // The response closes its body when it goes out of scope, on every path.
  HttpResponse& http = **reply;
  if (http.status() != 200) return fail("rkey request status " + std::to_string(http.status()));
  IMGFILL_ASSIGN_OR_RETURN(std::string body, readBody(http));
  http.close();

  IMGFILL_ASSIGN_OR_RETURN_CTX(RKeyResponse response, decodeRKeyResponse(body), "decode rkey response");

  IMGFILL_ASSIGN_OR_RETURN_CTX(std::string privateVal, extractRKeyValue(response.privateRKey),
                               "parse private rkey");
  std::string groupVal;
  if (!response.groupRKey.empty()) {
    IMGFILL_ASSIGN_OR_RETURN_CTX(groupVal, extractRKeyValue(response.groupRKey), "parse group rkey");
  }

  privateKey_ = std::move(privateVal);
  groupKey_ = std::move(groupVal);
  expiresAt_ = rkeyExpiry(now_(), response.expiredTime);
  return {};
}

}  // namespace imgfill
