#include "cache/fetch.h"

#include <gtest/gtest.h>

#include <string>

#include "support/net/scoped_env.h"
#include "support/net/test_server.h"

namespace imgfill {
namespace {

using namespace std::chrono_literals;
using testnet::ScopedNoProxy;
using testnet::TestServer;

class FetchResourceTest : public ::testing::Test {
 protected:
  ScopedNoProxy noProxy_;
  TestServer server_;
};

TEST_F(FetchResourceTest, ReturnsASuccessfulResponseWithItsBodyUnread) {
  server_.route("/a b.png", testnet::okReply("png", "image/png"));
  server_.route("/no-content", testnet::statusReply(204));
  // The address is sent as it is: written from a parsed one, it is escaped
  // already.
  auto response = fetchResource(server_.url("/a%20b.png"));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ((*response)->status(), 200);
  char buffer[16];
  auto n = (*response)->read(buffer, sizeof buffer);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buffer, *n), "png");
  EXPECT_EQ(server_.requests().at(0).target, "/a%20b.png");

  auto empty = fetchResource(server_.url("/no-content"));
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_EQ((*empty)->status(), 204);
}

TEST_F(FetchResourceTest, FailsOnEveryStatusOutside2xx) {
  for (int status : {199, 300, 304, 400, 404, 500, 503}) {
    std::string path = "/s" + std::to_string(status);
    testnet::Reply reply = testnet::okReply(std::string(100000, 'e'), "text/html");
    reply.status = status;
    if (status == 199 || status == 304) reply = testnet::statusReply(status);
    server_.route(path, reply);
    auto response = fetchResource(server_.url(path), 10s);
    if (status == 199) {
      // An informational answer is no final response; the server's reply
      // is not valid HTTP, which must fail one way or another.
      EXPECT_FALSE(response.has_value());
      continue;
    }
    ASSERT_FALSE(response.has_value()) << status;
    EXPECT_EQ(response.error().message(), "unexpected status " + std::to_string(status));
  }
}

}  // namespace
}  // namespace imgfill
