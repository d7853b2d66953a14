/*
 * Checks how a key is written into an image address and when one has to be fetched at all. The
 * table test needs no server: requestFor turns a link into a request, and addOrUpdateQueryParam
 * rewrites its address. The fixture tests run buildFetchURL against the local provider, with a
 * manager created inside each test so that its cache starts empty. The provider's request count
 * then tells a fetched key from a cached or unneeded one.
 */
#include "keys/fetch_url.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keys/provider_fixture.h"
#include "links/links.h"

namespace imgfill {
namespace {

const Settings testSettings{"legacy-images.example.com", "multimedia.example.com", "https://rkey.test/rkey"};

imageRequest requestFor(const std::string& link) {
  Result<imageRequest> req = preprocessImageRequest(link, testSettings);
  // The streamed text is evaluated only when the check fails, so error() is not called for a link
  // that was accepted.
  EXPECT_TRUE(req) << link << ": " << req.error().message();
  return req.value_or(imageRequest{});
}

// The key goes into its sorted place; every other part of the address stays
// exactly as the canonical address has it.
TEST(AddOrUpdateQueryParam, PutsTheValueInItsSortedPlace) {
  struct paramCase {
    std::string link, value, expected;
  };
  // Names compare by byte, so RKEY is a different parameter and sorts before rkey. Several rkey
  // entries collapse into one. In the value a space becomes + while + / = become %2B %2F %3D.
  const paramCase cases[] = {
      {"https://h.example/p?w=0&appid=1406&id=abc", "k",
       "https://h.example/p?appid=1406&id=abc&rkey=k&w=0"},
      {"https://h.example/p", "k", "https://h.example/p?rkey=k"},
      {"https://h.example/p?", "k", "https://h.example/p?rkey=k"},
      {"https://h.example/p?rkey=old&z=1&rkey=older", "new", "https://h.example/p?rkey=new&z=1"},
      {"https://h.example/p?RKEY=kept", "k", "https://h.example/p?RKEY=kept&rkey=k"},
      {"https://h.example/p?a=1", "a+b/c=d e~-_.", "https://h.example/p?a=1&rkey=a%2Bb%2Fc%3Dd+e~-_."},
      {"https://h.example/p?a=x+y%2F", "k", "https://h.example/p?a=x+y%2F&rkey=k"},
      {"https://h.example/p?x=1#part", "k", "https://h.example/p?rkey=k&x=1#part"},
      {"https://h.example:8443/a%20b?x=1", "k", "https://h.example:8443/a%20b?rkey=k&x=1"},
      // Escaped afresh when the link was normalised, and not again.
      {"https://h.example/a b/%7e?x=1#f g", "k", "https://h.example/a%20b/%7e?rkey=k&x=1#f%20g"},
      {"https://u:pw@H.example/p?x=1", "k", "https://u:pw@h.example/p?rkey=k&x=1"},
  };
  for (const paramCase& c : cases) {
    const imageRequest req = requestFor(c.link);
    EXPECT_EQ(addOrUpdateQueryParam(req.address, "rkey", c.value), c.expected) << c.link;
  }
}

class BuildFetchURLTest : public ProviderTest {};

TEST_F(BuildFetchURLTest, AddsACurrentKeyOnlyWhereOneIsNeeded) {
  rkeyManager keys(endpoint_);
  const imageRequest keyed = requestFor("https://multimedia.example.com/img?appid=1407&id=F1&w=0");
  ASSERT_TRUE(keyed.NeedsRKey);

  // The failure comes first, while nothing is cached, so it has to reach the caller, with "get
  // rkey: " put in front.
  provider_.route("/rkey", testnet::statusReply(500));
  Result<std::string> failed = buildFetchURL(keyed, keys);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "get rkey: rkey request status 500");

  // The group fragment ends at its second &, which leaves GR/OUP, written as GR%2FOUP.
  provider_.route("/rkey", testnet::okReply(
      R"({"private_rkey":"&rkey=PRIV+1/2=","group_rkey":"&rkey=GR/OUP&x=1","expired_time":0})",
      "application/json"));
  Result<std::string> group = buildFetchURL(keyed, keys);
  ASSERT_TRUE(group) << group.error().message();
  EXPECT_EQ(*group,
            "https://multimedia.example.com/img?appid=1407&id=F1&rkey=GR%2FOUP&w=0");

  const imageRequest privateKeyed = requestFor("http://legacy-images.example.com/img?appid=1406&id=F2");
  ASSERT_TRUE(privateKeyed.NeedsRKey);
  Result<std::string> priv = buildFetchURL(privateKeyed, keys);
  ASSERT_TRUE(priv) << priv.error().message();
  EXPECT_EQ(*priv,
            "https://multimedia.example.com/img?appid=1406&id=F2&rkey=PRIV%2B1%2F2%3D");
  // The two requests are the failed one and the one that brought both keys.
  EXPECT_EQ(provider_.requestCount(), 2u) << "the second key came from the cache";
}

TEST_F(BuildFetchURLTest, AddressesWithoutKeyNeverReachTheProvider) {
  rkeyManager keys(endpoint_);
  // With the server stopped a lookup would fail, so a successful result already shows that none
  // was made.
  provider_.stop();  // nobody listens at the endpoint any more

  // An appid of 1407 does not call for a key on this host, and the empty rkey is dropped by the
  // normalisation.
  const imageRequest plain = requestFor("https://other.example.org/pic.png?b=2&a=1&rkey=&appid=1407");
  ASSERT_FALSE(plain.NeedsRKey);
  Result<std::string> out = buildFetchURL(plain, keys);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "https://other.example.org/pic.png?a=1&appid=1407&b=2");
  EXPECT_EQ(*out, plain.NormalizedURL);
  EXPECT_EQ(provider_.requestCount(), 0u);
}

}  // namespace
}  // namespace imgfill
