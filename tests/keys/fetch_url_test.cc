#include "keys/fetch_url.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keys/provider_fixture.h"

namespace imgfill {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(AddOrUpdateQueryParam, PutsTheValueInItsSortedPlace) {
  struct paramCase {
    std::string rawURL, value, expected;
  };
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
  };
  for (const paramCase& c : cases) {
    Result<std::string> out = addOrUpdateQueryParam(c.rawURL, "rkey", c.value);
    ASSERT_TRUE(out) << c.rawURL << ": " << out.error().message();
    EXPECT_EQ(*out, c.expected) << c.rawURL;
  }
}

TEST(AddOrUpdateQueryParam, ReportsAddressesThatDoNotParse) {
  Result<std::string> badQuery = addOrUpdateQueryParam("https://h.example/p?a=1;b=2", "rkey", "k");
  ASSERT_FALSE(badQuery);
  EXPECT_EQ(badQuery.error().message(),
            "parse query for https://h.example/p?a=1;b=2: invalid semicolon separator in query");

  Result<std::string> badURL = addOrUpdateQueryParam("https://h.example/%zz", "rkey", "k");
  ASSERT_FALSE(badURL);
  EXPECT_THAT(badURL.error().message(), StartsWith("parse base url: "));
}

TEST(AddOrUpdateQueryParam, ErrorsNeverShowAKeyAlreadyInTheAddress) {
  for (const char* raw : {"https://h.example/%zz?rkey=SECRETKEY", "https://h.example/p?rkey=SECRETKEY&a=%zz",
                          "https://h.example/p?x=1&rkey=SECRETKEY;"}) {
    Result<std::string> out = addOrUpdateQueryParam(raw, "rkey", "k");
    ASSERT_FALSE(out) << raw;
    EXPECT_THAT(out.error().message(), Not(HasSubstr("SECRETKEY")));
    EXPECT_THAT(out.error().message(), HasSubstr("rkey=REDACTED"));
  }
}

// buildFetchURL uses the process-wide manager, so the whole story is told in
// one test, in order: a failing provider, then keys, then cached keys.
class BuildFetchURLTest : public ProviderTest {};

TEST_F(BuildFetchURLTest, AddsACurrentKeyOnlyWhereOneIsNeeded) {
  imageRequest keyed;
  keyed.NormalizedURL = "https://multimedia.example.com/img?appid=1407&id=F1&w=0";
  keyed.NeedsRKey = true;
  keyed.AppID = "1407";

  provider_.route("/rkey", testnet::statusReply(500));
  Result<std::string> failed = buildFetchURL(keyed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "get rkey: rkey request status 500");

  provider_.route("/rkey", testnet::okReply(
      R"({"private_rkey":"&rkey=PRIV+1/2=","group_rkey":"&rkey=GR/OUP&x=1","expired_time":0})",
      "application/json"));
  Result<std::string> group = buildFetchURL(keyed);
  ASSERT_TRUE(group) << group.error().message();
  EXPECT_EQ(*group,
            "https://multimedia.example.com/img?appid=1407&id=F1&rkey=GR%2FOUP&w=0");

  imageRequest privateKeyed = keyed;
  privateKeyed.NormalizedURL = "https://multimedia.example.com/img?appid=1406&id=F2";
  privateKeyed.AppID = "1406";
  Result<std::string> priv = buildFetchURL(privateKeyed);
  ASSERT_TRUE(priv) << priv.error().message();
  EXPECT_EQ(*priv,
            "https://multimedia.example.com/img?appid=1406&id=F2&rkey=PRIV%2B1%2F2%3D");
  EXPECT_EQ(provider_.requestCount(), 2u) << "the second key came from the cache";
}

TEST_F(BuildFetchURLTest, AddressesWithoutKeyNeverReachTheProvider) {
  const std::string endpoint = provider_.url("/rkey");
  provider_.stop();
  pointSettingsAt(endpoint);  // nobody listens there any more

  imageRequest plain;
  plain.NormalizedURL = "https://other.example.org/pic.png?b=2&a=1&rkey=";
  plain.AppID = "1407";
  Result<std::string> out = buildFetchURL(plain);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, plain.NormalizedURL);
  EXPECT_EQ(provider_.requestCount(), 0u);
}

}  // namespace
}  // namespace imgfill
