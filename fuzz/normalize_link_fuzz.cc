// Feeds arbitrary bytes to the link normaliser and to the URI parser, and
// checks the promises that the cache and the key layer build on: a canonical
// address parses again, writes back to itself, holds no rkey, and (unless
// HTML references would change it) normalises to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "links/links.h"
#include "text/html_entities.h"
#include "uri/query.h"
#include "uri/uri.h"

namespace {

constexpr const char* kLegacy = "legacy-images.test";
constexpr const char* kMedia = "media-images.test";
const imgfill::Settings settings{kLegacy, kMedia, "https://rkey.test/rkey"};

[[noreturn]] void failCheck(const char* what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "check failed: %s\ninput:  [%.*s]\ndetail: [%.*s]\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void checkParserRoundTrip(std::string_view input) {
  auto uri = imgfill::parseURI(input);
  if (!uri) return;
  const std::string text = imgfill::writeURI(*uri);
  auto again = imgfill::parseURI(text);
  if (!again) failCheck("written URI does not parse", input, text + " / " + again.error().message());
  if (imgfill::writeURI(*again) != text) failCheck("written URI is not stable", input, text);
}

void checkCanonical(std::string_view input, const imgfill::NormalizedLink& link) {
  auto uri = imgfill::parseURI(link.url);
  if (!uri) failCheck("canonical address does not parse", input, link.url + " / " + uri.error().message());
  if (imgfill::writeURI(*uri) != link.url) failCheck("canonical address does not write back", input, link.url);
  if (uri->scheme.empty() || uri->host.empty() || !uri->opaque.empty()) {
    failCheck("canonical address is not absolute", input, link.url);
  }
  auto query = imgfill::parseQuery(uri->rawQuery);
  if (!query) failCheck("canonical query does not parse", input, link.url);
  if (query->count("rkey") != 0) failCheck("canonical address holds rkey", input, link.url);
  if (imgfill::encodeQuery(*query) != uri->rawQuery) failCheck("canonical query is not canonical", input, link.url);
  if (link.needsRKey && (uri->scheme != "https" || uri->host != kMedia)) {
    failCheck("key needed off the multimedia host", input, link.url);
  }

  // Normalising decodes HTML references once more; where that changes the
  // address the second pass reads a different link.
  if (imgfill::decodeHTMLEntities(link.url) != link.url) return;
  auto again = imgfill::normalizeImageURL(link.url, settings);
  if (!again) failCheck("canonical address does not normalise", input, link.url + " / " + again.error().message());
  if (again->url != link.url || again->needsRKey != link.needsRKey || again->appID != link.appID) {
    failCheck("canonical address does not normalise to itself", input, link.url + " -> " + again->url);
  }
}

// The request's parts stand for its address: they write out as it, and a
// key set into them gives the address that parsing the text and setting the
// key there would give.
void checkParts(std::string_view input, const imgfill::imageRequest& req) {
  if (imgfill::writeURI(req.address.parts) != req.NormalizedURL) {
    failCheck("parts do not write out as the address", input, req.NormalizedURL);
  }
  auto reparsed = imgfill::parseURI(req.NormalizedURL);
  if (!reparsed) return;  // reported by checkCanonical
  auto query = imgfill::parseQuery(reparsed->rawQuery);
  if (!query) return;
  if (*query != req.address.query) failCheck("parts hold another query", input, req.NormalizedURL);
  (*query)["rkey"] = {"K+/="};
  reparsed->rawQuery = imgfill::encodeQuery(*query);
  imgfill::URI parts = req.address.parts;
  parts.rawQuery = reparsed->rawQuery;
  if (imgfill::writeURI(parts) != imgfill::writeURI(*reparsed)) {
    failCheck("a key set into the parts gives another address", input, imgfill::writeURI(parts));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkParserRoundTrip(input);
  auto req = imgfill::preprocessImageRequest(input, settings);
  if (!req) return 0;
  if (req->Placeholder != input) failCheck("placeholder changed", input, req->Placeholder);
  checkCanonical(input, imgfill::NormalizedLink{req->NormalizedURL, req->NeedsRKey, req->AppID, req->address});
  checkParts(input, *req);
  return 0;
}
