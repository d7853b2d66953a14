#include "links/links.h"
#include "text/quote.h"

namespace imgfill {

Result<imageRequest> preprocessImageRequest(std::string_view raw) {
  auto link = normalizeImageURL(raw);
  if (!link) return fail(Error::withCause("normalize " + quoteQ(raw) + ": ", link.error()));
  imageRequest req;
  req.Placeholder = std::string(raw);
  req.NormalizedURL = std::move(link->url);
  req.NeedsRKey = link->needsRKey;
  req.AppID = std::move(link->appID);
  return req;
}

PreparedRequests prepareImageRequests(const std::vector<std::string>& rawURLs) {
  PreparedRequests prepared;
  prepared.requests.reserve(rawURLs.size());
  for (const std::string& raw : rawURLs) {
    auto req = preprocessImageRequest(raw);
    if (req) {
      prepared.requests.push_back(*std::move(req));
    } else {
      prepared.failures.insert_or_assign(raw, req.error());
    }
  }
  return prepared;
}

}  // namespace imgfill
