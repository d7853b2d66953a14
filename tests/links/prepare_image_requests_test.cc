#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "links/links.h"

namespace imgfill {
namespace {

class PrepareImageRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    installSettings(Settings{"legacy-images.test", "media-images.test", "https://rkey.test/rkey"});
  }
};

TEST_F(PrepareImageRequests, PreprocessKeepsTheLinkAsWritten) {
  const std::string raw = " HTTP://LEGACY-images.test/g?appid=1407&amp;rkey=old\xE3\x80\x80";
  auto req = preprocessImageRequest(raw);
  ASSERT_TRUE(req) << req.error().message();
  EXPECT_EQ(req->Placeholder, raw);
  EXPECT_EQ(req->NormalizedURL, "https://media-images.test/g?appid=1407");
  EXPECT_TRUE(req->NeedsRKey);
  EXPECT_EQ(req->AppID, "1407");
}

TEST_F(PrepareImageRequests, PrepareKeepsOrderAndSeparatesFailures) {
  const std::vector<std::string> links = {
      "https://a.test/x?b=2&a=1",
      "\xE3\x80\x80",
      "https://A.TEST/x?a=1&b=2&rkey=9",
      "a.test/nohost",
      "/legacy.png",
  };
  const PreparedRequests prepared = prepareImageRequests(links);
  ASSERT_EQ(prepared.requests.size(), 3u);
  EXPECT_EQ(prepared.requests[0].Placeholder, links[0]);
  EXPECT_EQ(prepared.requests[1].Placeholder, links[2]);
  EXPECT_EQ(prepared.requests[2].Placeholder, links[4]);
  // Different links, same address: both requests stay.
  EXPECT_EQ(prepared.requests[0].NormalizedURL, "https://a.test/x?a=1&b=2");
  EXPECT_EQ(prepared.requests[1].NormalizedURL, prepared.requests[0].NormalizedURL);
  EXPECT_EQ(prepared.requests[2].NormalizedURL, "https://legacy-images.test/legacy.png");

  ASSERT_EQ(prepared.failures.size(), 2u);
  EXPECT_EQ(prepared.failures.at(links[1]).message(), "normalize \"\\u3000\": empty image url");
  EXPECT_EQ(prepared.failures.at(links[3]).message(),
            "normalize \"a.test/nohost\": missing host in image url \"a.test/nohost\"");
  // The cause stays reachable under the context.
  ASSERT_NE(prepared.failures.at(links[1]).cause(), nullptr);
  EXPECT_EQ(prepared.failures.at(links[1]).root().message(), "empty image url");

  EXPECT_TRUE(prepareImageRequests({}).requests.empty());
}

}  // namespace
}  // namespace imgfill
