// Turns placeholder links into canonical download addresses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/settings.h"
#include "links/app_ids.h"
#include "links/image_request.h"

namespace imgfill {

// The requests of one document's links. Links that normalise to the same
// address share one request, so everything after this downloads each
// address once.
struct PreparedRequests {
  // One per distinct canonical address, in the order of the first link
  // that names it; that link is its Placeholder.
  std::vector<imageRequest> requests;
  // One per input link, in input order: the index in `requests` of the
  // link's request, or why the link gives none ("normalize %q: %w").
  std::vector<Result<std::size_t>> links;
};

// Reads the host names from `settings`. Never fails as a whole.
PreparedRequests prepareImageRequests(const std::vector<std::string>& rawURLs, const Settings& settings);

// "normalize %q: %w" around every cause of normalizeImageURL.
Result<imageRequest> preprocessImageRequest(std::string_view raw, const Settings& settings);

struct NormalizedLink {
  std::string url;
  bool needsRKey = false;
  std::string appID;
  CanonicalAddress address;  // `url` in parts
};

// The canonical address of `raw`; settings.legacyImageHost and
// settings.multimediaHost decide which links need an access key.
Result<NormalizedLink> normalizeImageURL(std::string_view raw, const Settings& settings);

}  // namespace imgfill
