#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "links/links.h"
#include "support/errors/root_cause.h"

namespace imgfill {
namespace {

const Settings testSettings{"legacy-images.test", "media-images.test", "https://rkey.test/rkey"};

TEST(PrepareImageRequests, PreprocessKeepsTheLinkAsWritten) {
  const std::string raw = " HTTP://LEGACY-images.test/g?appid=1407&amp;rkey=old\xE3\x80\x80";
  auto req = preprocessImageRequest(raw, testSettings);
  ASSERT_TRUE(req) << req.error().message();
  EXPECT_EQ(req->Placeholder, raw);
  EXPECT_EQ(req->NormalizedURL, "https://media-images.test/g?appid=1407");
  EXPECT_TRUE(req->NeedsRKey);
  EXPECT_EQ(req->AppID, "1407");
  // The parts that the fetch address is made from.
  EXPECT_EQ(req->address.parts.scheme, "https");
  EXPECT_EQ(req->address.parts.host, "media-images.test");
  EXPECT_EQ(req->address.parts.path, "/g");
  EXPECT_EQ(req->address.query, (QueryValues{{"appid", {"1407"}}}));
}

TEST(PrepareImageRequests, PrepareKeepsOrderAndSeparatesFailures) {
  const std::vector<std::string> links = {
      "https://a.test/x?b=2&a=1",
      "\xE3\x80\x80",
      "https://A.TEST/x?a=1&b=2&rkey=9",
      "a.test/nohost",
      "/legacy.png",
  };
  const PreparedRequests prepared = prepareImageRequests(links, testSettings);
  // Different links, same address: one request, named after the first link.
  ASSERT_EQ(prepared.requests.size(), 2u);
  EXPECT_EQ(prepared.requests[0].Placeholder, links[0]);
  EXPECT_EQ(prepared.requests[0].NormalizedURL, "https://a.test/x?a=1&b=2");
  EXPECT_EQ(prepared.requests[1].Placeholder, links[4]);
  EXPECT_EQ(prepared.requests[1].NormalizedURL, "https://legacy-images.test/legacy.png");

  ASSERT_EQ(prepared.links.size(), links.size());
  EXPECT_EQ(prepared.links[0].value_or(99), 0u);
  EXPECT_EQ(prepared.links[2].value_or(99), 0u);
  EXPECT_EQ(prepared.links[4].value_or(99), 1u);
  ASSERT_FALSE(prepared.links[1]);
  ASSERT_FALSE(prepared.links[3]);
  EXPECT_EQ(prepared.links[1].error().message(), "normalize \"\\u3000\": empty image url");
  EXPECT_EQ(prepared.links[3].error().message(),
            "normalize \"a.test/nohost\": missing host in image url \"a.test/nohost\"");
  // The cause stays reachable under the context.
  ASSERT_NE(prepared.links[1].error().cause(), nullptr);
  EXPECT_EQ(errortest::rootCause(prepared.links[1].error()).message(), "empty image url");

  const PreparedRequests none = prepareImageRequests({}, testSettings);
  EXPECT_TRUE(none.requests.empty());
  EXPECT_TRUE(none.links.empty());
}

// Every form of one address leads to the same single request, whatever
// stands between them; distinct addresses keep their order of first
// appearance.
TEST(PrepareImageRequests, OneRequestPerDistinctCanonicalAddress) {
  const std::vector<std::string> links = {
      "https://a.test/p.png?y=2&x=1",          // 0: address A
      "https://b.test/q.png",                  // 1: address B
      "HTTPS://A.test/p.png?x=1&amp;y=2",      // 2: A, other case and a reference
      "\xC2\xA0https://a.test/p.png?x=1&y=2&rkey=old",  // 3: A, trimmed and without the key
      "//b.test/q.png",                        // 4: B, scheme added
      "https://b.test/q.png?",                 // 5: another address: the "?" stays
      "https://legacy-images.test/g?appid=1406&id=7",  // 6: moved to the multimedia host ...
      "https://media-images.test/g?id=7&appid=1406",   // 7: ... where this one already is
  };
  const PreparedRequests prepared = prepareImageRequests(links, testSettings);
  std::vector<std::string> addresses;
  for (const imageRequest& req : prepared.requests) addresses.push_back(req.NormalizedURL);
  EXPECT_EQ(addresses, (std::vector<std::string>{"https://a.test/p.png?x=1&y=2", "https://b.test/q.png",
                                                 "https://b.test/q.png?",
                                                 "https://media-images.test/g?appid=1406&id=7"}));
  std::vector<std::size_t> requestOfLink;
  for (const Result<std::size_t>& link : prepared.links) {
    ASSERT_TRUE(link) << link.error().message();
    requestOfLink.push_back(*link);
  }
  EXPECT_EQ(requestOfLink, (std::vector<std::size_t>{0, 1, 0, 0, 1, 2, 3, 3}));
  EXPECT_EQ(prepared.requests[3].Placeholder, links[6]);
}

}  // namespace
}  // namespace imgfill
