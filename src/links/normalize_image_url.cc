/*
 * Turns one link into its canonical address: it trims and decodes the text, parses it, fills in a
 * missing scheme or host, and rebuilds the query. Host and appid together decide whether the link
 * moves to the multimedia host and needs a key.
 */
#include <utility>

#include "links/links.h"
#include "text/html_entities.h"
#include "text/quote.h"
#include "text/unicode.h"
#include "uri/query.h"
#include "uri/uri.h"

namespace imgfill {

Result<NormalizedLink> normalizeImageURL(std::string_view raw, const Settings& settings) {
  const std::string_view trimmed = trimUnicodeSpace(raw);
  if (trimmed.empty()) return fail("empty image url");

  std::string text = decodeHTMLEntities(trimmed);
  if (text.rfind("//", 0) == 0) text.insert(0, "https:");

  IMGFILL_ASSIGN_OR_RETURN(URI uri, parseURI(text));

  uri.scheme = uri.scheme.empty() ? std::string("https") : asciiLower(uri.scheme);

  std::string host = asciiLower(uri.host);
  if (host.empty()) {
    // An opaque reference has no path either, so it lands here too.
    if (!uri.opaque.empty() || uri.path.empty() || uri.path.front() != '/') {
      return fail("missing host in image url " + quoteQ(raw));
    }
    // Only a rooted path such as "/pics/a.png" gets this far without a host.
    host = settings.legacyImageHost;
  }

  auto query = parseQuery(uri.rawQuery);
  IMGFILL_RETURN_IF_ERROR_CTX(query, "parse query for " + quoteQ(raw));

  NormalizedLink link;
  if (auto it = query->find("appid"); it != query->end() && !it->second.empty()) {
    link.appID = it->second.front();
  }
  // Removed so that links that differ only in their key end up with the same address.
  query->erase("rkey");

  if (host == settings.legacyImageHost && isNewMediaAppID(link.appID)) {
    host = settings.multimediaHost;
    uri.scheme = "https";
    link.needsRKey = true;
  } else if (host == settings.multimediaHost) {
    uri.scheme = "https";
    link.needsRKey = true;
  }

  uri.host = std::move(host);
  uri.hasAuthority = true;
  uri.rawQuery = encodeQuery(*query);
  // Written out before uri is moved from, so the text and the parts agree.
  link.url = writeURI(uri);
  link.address = CanonicalAddress{std::move(uri), *std::move(query)};
  return link;
}

}  // namespace imgfill
