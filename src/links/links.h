// Turns placeholder links into canonical download addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "links/image_request.h"
#include "base/error.h"
#include "base/maps.h"

namespace imgfill {

struct PreparedRequests {
  std::vector<imageRequest> requests;  // one per link that normalises, in input order
  ErrorMap failures;                   // link as written -> why it did not
};

PreparedRequests prepareImageRequests(const std::vector<std::string>& rawURLs);

// "normalize %q: %w" around every cause of normalizeImageURL.
Result<imageRequest> preprocessImageRequest(std::string_view raw);

struct NormalizedLink {
  std::string url;
  bool needsRKey = false;
  std::string appID;
};

Result<NormalizedLink> normalizeImageURL(std::string_view raw);

// True exactly for "1406" and "1407".
bool isNewMediaAppID(std::string_view appid);

}  // namespace imgfill
