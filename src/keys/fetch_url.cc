/*
 * Builds the address to fetch from a copy of the request's parsed address, so the canonical one
 * stays free of keys added here.
 */
#include "keys/fetch_url.h"

#include "uri/query.h"
#include "uri/uri.h"

namespace imgfill {

std::string addOrUpdateQueryParam(const CanonicalAddress& address, std::string_view key,
                                  std::string_view value) {
  QueryValues query = address.query;
  // Assignment replaces every value the parameter had, so an old one cannot remain beside the new.
  query[std::string(key)] = {std::string(value)};
  URI uri = address.parts;
  uri.rawQuery = encodeQuery(query);
  return writeURI(uri);
}

Result<std::string> buildFetchURL(const imageRequest& req, rkeyManager& keys) {
  if (!req.NeedsRKey) return req.NormalizedURL;
  IMGFILL_ASSIGN_OR_RETURN_CTX(std::string key, keys.Get(req.AppID), "get rkey");
  return addOrUpdateQueryParam(req.address, "rkey", key);
}

}  // namespace imgfill
