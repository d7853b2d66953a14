/*
 * Exercises httpGet and the response it returns against servers on this machine, over plain HTTP,
 * TLS and proxies. A typical test adds routes to a TestServer, fetches an address and reads the
 * body until a read gives 0. Counts of requests, connections or tunnels then show what really went
 * over the wire. The client takes its proxy and certificate roots from environment variables, so
 * the fixtures settle these first and a test overrides them in a narrower scope.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/get_text.h"
#include "support/net/forward_proxy.h"
#include "support/net/scoped_env.h"
#include "support/net/test_ca.h"
#include "support/net/test_server.h"

namespace imgfill {
namespace {

using namespace std::chrono_literals;
using nettest::httpGetText;
using testnet::ForwardProxy;
using testnet::Reply;
using testnet::ScopedEnv;
using testnet::ScopedNoProxy;
using testnet::TestCA;
using testnet::TestServer;

// For tests in which time is not the subject: long enough for a slow machine, yet finite, so that
// a hang ends as a failure.
constexpr std::chrono::milliseconds generousLimit = 20s;

// Reads to the end of the body. It uses EXPECT because a fatal ASSERT needs a function returning
// void; after a failed read it records the failure and returns what had arrived.
std::string readAll(HttpResponse& response) {
  std::string body;
  char buffer[1000];
  for (;;) {
    auto n = response.read(buffer, sizeof buffer);
    EXPECT_TRUE(n.has_value()) << n.error().message();
    // A read of 0 bytes marks the end of the body; an error ends the loop as well.
    if (!n || *n == 0) return body;
    body.append(buffer, *n);
  }
}

// Members are built in the order written and destroyed in reverse, so the environment is settled
// before the server starts and stays so until it has gone.
class HttpClientTest : public ::testing::Test {
 protected:
  ScopedNoProxy noProxy_;
  ScopedEnv noCertFile_{"SSL_CERT_FILE", std::nullopt};
  ScopedEnv noCertDir_{"SSL_CERT_DIR", std::nullopt};
  TestServer server_;
};

// The number of threads of this process.
std::size_t threadCount() {
  // Linux lists each thread of the process as one entry in this directory.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The number of threads once those that have been joined are gone: a
// joined thread can still be listed for a moment while the kernel releases
// it.
std::size_t settledThreadCount() {
  // Takes the count as settled once two readings 5 ms apart agree. It gives up after 200 rounds,
  // at least a second, and then returns the latest count, so a test fails rather than hangs.
  std::size_t n = threadCount();
  for (int tries = 0; tries < 200; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t now = threadCount();
    if (now == n) break;
    n = now;
  }
  return n;
}

// The library loads on one thread of its own however often the loading is
// asked for, and that thread is over once the preload goes (the process may
// then end at any time); a request after it is served as ever. (No server
// runs while the threads are counted: its own come and go.)
TEST(HttpPreload, LoadsOnOneThreadAndIsWaitedFor) {
  // A sanitizer starts a helper thread of its own with the first thread.
  std::thread([] {}).join();
  // Taken after the throwaway thread above, so that a sanitizer's helper is already part of the
  // baseline.
  const std::size_t before = settledThreadCount();
  {
    // The block sets the lifetime: leaving it destroys the preload, and the count after it shows
    // that the loading thread is over by then.
    HttpPreload preload;
    preload.start();
    preload.start();
    // An upper bound, since the loading thread may already have finished. A second thread from the
    // second start could show as before + 2.
    EXPECT_LE(threadCount(), before + 1);
  }
  EXPECT_EQ(settledThreadCount(), before);
  // This test has no fixture, so it settles the proxy variables itself, and it creates the server
  // only after the last count.
  ScopedNoProxy noProxy;
  TestServer server;
  server.route("/ok", testnet::okReply("picture bytes", "image/png"));
  auto response = httpGetText(server.url("/ok"), generousLimit);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->body, "picture bytes");
}

// A 404 is still a successful exchange: httpGet returns a response, and judging the status is left
// to the caller. The content type loses the white space around it but keeps its letter case and
// parameters, and is empty if the server sends none.
TEST_F(HttpClientTest, ReportsStatusContentTypeAndBodyOfTheFinalResponse) {
  struct Case {
    const char* path;
    Reply reply;
    int status;
    const char* contentType;
  };
  std::vector<Case> cases = {
      {"/ok", testnet::okReply("picture bytes", "image/png"), 200, "image/png"},
      {"/typed-with-params", testnet::okReply("x", " Image/PNG; charset=binary"), 200,
       "Image/PNG; charset=binary"},
      {"/untyped", testnet::okReply("raw", ""), 200, ""},
      {"/missing", testnet::okReply("not here", "text/plain"), 404, "text/plain"},
      {"/empty", testnet::statusReply(204), 204, ""},
  };
  // Index 3 is the "/missing" row; a row inserted before it would shift this to the wrong case.
  cases[3].reply.status = 404;
  for (const auto& c : cases) server_.route(c.path, c.reply);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = httpGet(server_.url(c.path), generousLimit);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ((*response)->status(), c.status);
    EXPECT_EQ((*response)->contentType(), c.contentType);
    EXPECT_EQ(readAll(**response), c.reply.body);
  }
}

// Checks that a body far larger than the caller's buffer arrives complete and in order.
TEST_F(HttpClientTest, StreamsALargeBodyInPieces) {
  std::string body;
  // Counting upwards makes the text differ from place to place, so a lost, repeated or swapped
  // piece shows in the comparison.
  for (int i = 0; body.size() < 3'000'000; ++i) body += std::to_string(i) + ",";
  server_.route("/big", testnet::okReply(body, "application/octet-stream"));
  auto response = httpGet(server_.url("/big"), generousLimit);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  std::string got;
  char buffer[4096];
  std::size_t reads = 0;
  for (;;) {
    auto n = (*response)->read(buffer, sizeof buffer);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    if (*n == 0) break;
    // Checked before the append, which would otherwise read past the end of the buffer.
    ASSERT_LE(*n, sizeof buffer);
    got.append(buffer, *n);
    ++reads;
  }
  EXPECT_EQ(got, body);
  // No read gives more than 4096 bytes, so a body of just over 3,000,000 bytes takes at least 732
  // reads.
  EXPECT_GE(reads, body.size() / sizeof buffer);
}

// Routes /hop0 -> /hop1 -> ... -> /hop<redirects-1> -> /end.
void routeRedirectChain(TestServer& server, int redirects) {
  // With two redirects, /hop0 leads to /hop1 with a 302 and /hop1 to /end with a 301, so a longer
  // chain covers both codes.
  for (int i = 0; i < redirects; ++i) {
    std::string next = i + 1 < redirects ? "/hop" + std::to_string(i + 1) : "/end";
    server.route("/hop" + std::to_string(i), testnet::redirectReply(next, i % 2 ? 301 : 302));
  }
  server.route("/end", testnet::okReply("arrived", "image/gif"));
}

// /hop0 to /hop8 take nine requests and /end the tenth, which is the most that one exchange may
// make.
TEST_F(HttpClientTest, FollowsNineRedirectsInTenRequests) {
  routeRedirectChain(server_, 9);
  auto response = httpGet(server_.url("/hop0"), generousLimit);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ((*response)->status(), 200);
  EXPECT_EQ((*response)->contentType(), "image/gif");
  EXPECT_EQ(readAll(**response), "arrived");
  EXPECT_EQ(server_.requestCount(), 10u);
}

// /hop0 to /hop9 use up the ten requests, so the last redirect is received but not followed. The
// result is an error and not the redirect response itself.
TEST_F(HttpClientTest, TheTenthRedirectFailsTheExchange) {
  routeRedirectChain(server_, 10);
  auto response = httpGet(server_.url("/hop0"), generousLimit);
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().message().find("redirects"), std::string::npos) << response.error().message();
  EXPECT_EQ(server_.requestCount(), 10u);
  EXPECT_EQ(server_.requestCount("/end"), 0u);
}

// A loop needs no detection of its own: the same limit ends it after ten requests to one path.
TEST_F(HttpClientTest, ARedirectLoopFails) {
  server_.route("/loop", testnet::redirectReply("/loop"));
  auto response = httpGet(server_.url("/loop"), generousLimit);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(server_.requestCount("/loop"), 10u);
}

// The file exists on an ordinary Linux system, so opening it could succeed if the scheme were let
// through. It is refused both as a redirect target and as the address asked for.
TEST_F(HttpClientTest, ARedirectToAnotherSchemeThanHttpIsRefused) {
  server_.route("/to-file", testnet::redirectReply("file:///etc/passwd"));
  EXPECT_FALSE(httpGet(server_.url("/to-file"), generousLimit).has_value());
  EXPECT_FALSE(httpGet("file:///etc/passwd", generousLimit).has_value());
}

// The server answers after 5 s but the limit is 300 ms. No header has arrived by then, so httpGet
// itself fails and there is no response to read.
TEST_F(HttpClientTest, TheTimeLimitCoversWaitingForTheAnswer) {
  Reply slow = testnet::okReply("late", "image/png");
  slow.delay = 5s;
  server_.route("/slow", slow);
  auto response = httpGet(server_.url("/slow"), 300ms);
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().message().find("timed out"), std::string::npos) << response.error().message();
}

// The server sends 100 of 10,000 bytes and then pauses for 5 s. The headers arrive in time, so
// httpGet succeeds, and the same 500 ms go on running while the body is read.
TEST_F(HttpClientTest, TheTimeLimitCoversTheBodyReadAfterTheCallReturned) {
  Reply stalling = testnet::okReply(std::string(10000, 'x'), "image/png");
  stalling.stallAfter = 100;
  stalling.stallFor = 5s;
  server_.route("/stall", stalling);
  auto response = httpGet(server_.url("/stall"), 500ms);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ((*response)->status(), 200);
  char buffer[4096];
  std::size_t received = 0;
  for (;;) {
    auto n = (*response)->read(buffer, sizeof buffer);
    if (!n) {
      EXPECT_NE(n.error().message().find("timed out"), std::string::npos) << n.error().message();
      // A failed body stays failed.
      EXPECT_FALSE((*response)->read(buffer, sizeof buffer).has_value());
      break;
    }
    // A 0 here would present a cut-off body as a complete one.
    ASSERT_NE(*n, 0u) << "the body ended without the time limit striking";
    received += *n;
  }
  // What arrived before the limit struck is still handed to the caller.
  EXPECT_EQ(received, 100u);
}

// Error messages may end up in logs, so the value of rkey must be replaced in them, while the rest
// of the address stays to tell which request failed.
TEST_F(HttpClientTest, ARefusedConnectionNamesTheAddressWithoutItsKey) {
  int port = 0;
  {
    // Started only to learn a free port; once it is destroyed, a connection to that port should be
    // refused.
    TestServer gone;
    port = gone.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/p?a=1&rkey=TOPSECRET";
  auto response = httpGet(url, generousLimit);
  ASSERT_FALSE(response.has_value());
  const std::string& message = response.error().message();
  EXPECT_EQ(message.find("TOPSECRET"), std::string::npos) << message;
  // With position 0, rfind tests whether the message starts with this text. The reason that
  // follows is left open.
  EXPECT_EQ(message.rfind("get \"http://127.0.0.1:" + std::to_string(port) + "/p?a=1&rkey=REDACTED\": ", 0), 0u)
      << message;
}

// Five requests in a row must share one connection. Each body is read to its end first, which
// leaves the connection free for the next request.
TEST_F(HttpClientTest, ReusesIdleConnectionsAcrossRequestsAndThreads) {
  server_.route("/p", testnet::okReply("pixels", "image/png"));
  for (int i = 0; i < 5; ++i) {
    auto response = httpGet(server_.url("/p"), generousLimit);
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(readAll(**response), "pixels");
  }
  EXPECT_EQ(server_.connectionCount(), 1u);

  // From here on only the 40 requests of the workers are counted.
  server_.resetCounters();
  constexpr int threads = 4;
  constexpr int perThread = 10;
  std::vector<std::thread> workers;
  // Shared by all the workers, hence atomic. They count failures instead of asserting, because an
  // ASSERT would leave only the lambda, and the sum is checked after the joins.
  std::atomic<int> failures{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < perThread; ++i) {
        auto response = httpGet(server_.url("/p"), generousLimit);
        if (!response) {
          ++failures;
          continue;
        }
        std::string body;
        char buffer[64];
        for (;;) {
          auto n = (*response)->read(buffer, sizeof buffer);
          if (!n || *n == 0) break;
          body.append(buffer, *n);
        }
        if (body != "pixels") ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server_.requestCount(), static_cast<std::size_t>(threads * perThread));
  // At most four requests run at a time, so four connections are enough if idle ones are shared.
  // Fewer may do when the workers do not overlap.
  EXPECT_LE(server_.connectionCount(), static_cast<std::size_t>(threads));
}

// Closing leaves up to 2,000,000 bytes of the body unread. If the connection were used again as it
// is, those bytes would be taken for the start of the next response.
TEST_F(HttpClientTest, ABodyClosedUnreadDoesNotSpoilTheNextRequest) {
  server_.route("/big", testnet::okReply(std::string(2'000'000, 'b'), "image/bmp"));
  server_.route("/small", testnet::okReply("small", "image/gif"));
  {
    auto response = httpGet(server_.url("/big"), generousLimit);
    ASSERT_TRUE(response.has_value());
    (*response)->close();
    (*response)->close();
    char c;
    // Reading after the close is an error and not a 0, which would look like the regular end of
    // the body.
    EXPECT_FALSE((*response)->read(&c, 1).has_value());
  }
  auto response = httpGet(server_.url("/small"), generousLimit);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(readAll(**response), "small");
}

TEST_F(HttpClientTest, GetTextReadsTheWholeBodyWithinItsBound) {
  server_.route("/json", testnet::okReply("{\"a\":1}", "application/json"));
  auto text = httpGetText(server_.url("/json"), generousLimit);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(text->status, 200);
  EXPECT_EQ(text->contentType, "application/json");
  EXPECT_EQ(text->body, "{\"a\":1}");

  // The body is 7 bytes long, so a bound of 3 fails. The result is an error rather than the first
  // 3 bytes.
  auto bounded = httpGetText(server_.url("/json"), generousLimit, 3);
  ASSERT_FALSE(bounded.has_value());
  EXPECT_EQ(bounded.error().message(), "response body exceeds 3 bytes");
}

// The server gets its certificate from ca_, so ca_ must be declared before server_. SSL_CERT_FILE
// is left to each test, because it decides whether this CA is trusted.
class HttpsClientTest : public ::testing::Test {
 protected:
  ScopedNoProxy noProxy_;
  ScopedEnv noCertDir_{"SSL_CERT_DIR", std::nullopt};
  TestCA ca_;
  TestServer server_{ca_.issueServerCertificate({"multimedia.example.com"})};
};

// The certificate is asked for with another name only, yet both local names must verify, so it has
// to cover them too.
TEST_F(HttpsClientTest, VerifiesAgainstTheRootsNamedBySslCertFile) {
  server_.route("/k", testnet::okReply("{}", "application/json"));
  auto trust = testnet::trustTestCA(ca_);
  for (const char* host : {"127.0.0.1", "localhost"}) {
    std::string url = "https://" + std::string(host) + ":" + std::to_string(server_.port()) + "/k";
    auto text = httpGetText(url, generousLimit);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(text->body, "{}");
  }
}

TEST_F(HttpsClientTest, VerifiesAgainstTheRootsInSslCertDir) {
  server_.route("/k", testnet::okReply("{}", "application/json"));
  // Without a file of roots, the trust can come only from the directory.
  ScopedEnv noFile("SSL_CERT_FILE", std::nullopt);
  ScopedEnv trust("SSL_CERT_DIR", ca_.caDir().string());
  auto text = httpGetText(server_.url("/k"), generousLimit);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(text->body, "{}");
}

// Covers two separate reasons to refuse: a CA that is not among the roots, and a trusted
// certificate issued for other names.
TEST_F(HttpsClientTest, RefusesAServerItCannotVerify) {
  server_.route("/k", testnet::okReply("{}", "application/json"));
  {
    ScopedEnv systemRootsOnly("SSL_CERT_FILE", std::nullopt);
    auto text = httpGetText(server_.url("/k"), generousLimit);
    ASSERT_FALSE(text.has_value());
    EXPECT_NE(text.error().message().find("certificate"), std::string::npos) << text.error().message();
  }
  {
    // Trusted CA, but a name the certificate does not carry.
    ScopedEnv trust("SSL_CERT_FILE", ca_.caFile().string());
    // The proxy leads the foreign name to the test server, so the name needs no DNS entry.
    ForwardProxy proxy;
    proxy.mapHost("elsewhere.example.com", server_.port());
    ScopedEnv viaProxy("https_proxy", proxy.url());
    auto text = httpGetText("https://elsewhere.example.com/k", generousLimit);
    ASSERT_FALSE(text.has_value());
    // The tunnel was opened, so the failure comes after the proxy was reached and not from a name
    // that could not be resolved.
    EXPECT_EQ(proxy.tunnelCount(), 1u);
  }
  // Verification fails before any HTTP request is sent, so neither the path nor the query of the
  // address reached the server.
  EXPECT_EQ(server_.requestCount(), 0u);
}

// For https the proxy is only asked for a tunnel to the host and port 443, and it maps these to
// the test server's port. The request travels inside the tunnel, so the server sees the plain path
// and query as its target.
TEST_F(HttpsClientTest, TunnelsThroughTheProxyOfTheEnvironment) {
  server_.route("/img", testnet::okReply("secure pixels", "image/webp"));
  ScopedEnv trust("SSL_CERT_FILE", ca_.caFile().string());
  for (const char* variable : {"https_proxy", "HTTPS_PROXY"}) {
    SCOPED_TRACE(variable);
    // The server serves both rounds while the proxy is new in each, so its counters must start
    // again for the checks on a single request.
    server_.resetCounters();
    ForwardProxy proxy;
    proxy.mapHost("multimedia.example.com", server_.port());
    ScopedEnv viaProxy(variable, proxy.url());
    auto text = httpGetText("https://multimedia.example.com/img?appid=1406", generousLimit);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(text->body, "secure pixels");
    EXPECT_EQ(proxy.tunnelCount(), 1u);
    ASSERT_EQ(proxy.forwarded().size(), 1u);
    EXPECT_EQ(proxy.forwarded()[0], "multimedia.example.com:443");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].target, "/img?appid=1406");
  }
}

// A plain http request is handed to the proxy itself, which counts it as forwarded.
TEST_F(HttpClientTest, ForwardsPlainRequestsThroughTheProxyOfTheEnvironment) {
  server_.route("/pic", testnet::okReply("plain pixels", "image/jpeg"));
  ForwardProxy proxy;
  proxy.mapHost("legacy-images.example.com", server_.port());
  ScopedEnv viaProxy("http_proxy", proxy.url());
  auto text = httpGetText("http://legacy-images.example.com/pic", generousLimit);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(text->body, "plain pixels");
  EXPECT_EQ(proxy.forwardedCount(), 1u);

  // Hosts listed in no_proxy (either spelling) are reached directly.
  for (const char* variable : {"no_proxy", "NO_PROXY"}) {
    SCOPED_TRACE(variable);
    ScopedEnv direct(variable, "example.org,127.0.0.1");
    auto directText = httpGetText(server_.url("/pic"), generousLimit);
    ASSERT_TRUE(directText.has_value()) << directText.error().message();
    EXPECT_EQ(proxy.forwardedCount(), 1u);
  }
  // One request through the proxy and one direct request for each spelling make three, while the
  // proxy's own count stays at 1.
  EXPECT_EQ(server_.requestCount("/pic"), 3u);
}

}  // namespace
}  // namespace imgfill
