#include "keys/fetch_url.h"

#include "keys/rkey_manager.h"
#include "net/redact.h"
#include "uri/query.h"
#include "uri/uri.h"

namespace imgfill {

Result<std::string> addOrUpdateQueryParam(std::string_view rawURL, std::string_view key,
                                          std::string_view value) {
  Result<URI> uri = parseURI(rawURL);
  // The address may already carry a key, and parse errors quote it.
  if (!uri) return failWithContext("parse base url", redactAccessKey(uri.error()));
  Result<QueryValues> query = parseQuery(uri->rawQuery);
  if (!query) {
    return failWithContext("parse query for " + redactAccessKey(rawURL),
                           redactAccessKey(query.error()));
  }
  (*query)[std::string(key)] = {std::string(value)};
  uri->rawQuery = encodeQuery(*query);
  return writeURI(*uri);
}

Result<std::string> buildFetchURL(const imageRequest& req) {
  if (!req.NeedsRKey) return req.NormalizedURL;
  Result<std::string> key = globalRKeyManager().Get(req.AppID);
  if (!key) return failWithContext("get rkey", key.error());
  return addOrUpdateQueryParam(req.NormalizedURL, "rkey", *key);
}

}  // namespace imgfill
