/*
 * Normalises a document's links one by one and merges those with equal addresses. A failed link
 * keeps its place in the list of links but adds no request.
 */
#include <map>

#include "links/links.h"
#include "text/quote.h"

namespace imgfill {

Result<imageRequest> preprocessImageRequest(std::string_view raw, const Settings& settings) {
  IMGFILL_ASSIGN_OR_RETURN_CTX(auto link, normalizeImageURL(raw, settings), "normalize " + quoteQ(raw));
  imageRequest req;
  req.Placeholder = std::string(raw);
  req.NormalizedURL = std::move(link.url);
  req.NeedsRKey = link.needsRKey;
  req.AppID = std::move(link.appID);
  req.address = std::move(link.address);
  return req;
}

PreparedRequests prepareImageRequests(const std::vector<std::string>& rawURLs, const Settings& settings) {
  PreparedRequests prepared;
  prepared.links.reserve(rawURLs.size());
  std::map<std::string, std::size_t, std::less<>> indexOf;  // canonical address -> request
  for (const std::string& raw : rawURLs) {
    auto req = preprocessImageRequest(raw, settings);
    if (!req) {
      prepared.links.push_back(fail(req.error()));
      continue;
    }
    // The candidate index is the size before the push, so it is right exactly when the address is
    // new: links A, B, A give 0, 1, 0. The map copies the address, as the request is moved next.
    auto [known, added] = indexOf.try_emplace(req->NormalizedURL, prepared.requests.size());
    if (added) prepared.requests.push_back(*std::move(req));
    prepared.links.push_back(known->second);
  }
  return prepared;
}

}  // namespace imgfill
