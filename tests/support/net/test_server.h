// A real HTTP or HTTPS server on 127.0.0.1 with an ephemeral port, for
// tests of everything that downloads. Each path answers as configured
// (status, Content-Type, body, delays, stalls in the middle of the body,
// redirects); the server counts requests, new connections and the most
// requests it was serving at one time.
//
// Thread safety: every member may be called from any thread while the
// server runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/net/test_ca.h"

namespace httplib {
class Server;
}

namespace imgfill::testnet {

// How one path answers.
struct Reply {
  int status = 200;
  std::string contentType;  // no Content-Type header when empty
  std::string body;
  std::string location;     // Location header when not empty (redirects)
  std::vector<std::pair<std::string, std::string>> headers;  // further headers
  std::chrono::milliseconds delay{0};  // before the response starts
  // After `stallAfter` bytes of the body the server stops sending for
  // `stallFor`, then sends the rest (Content-Length stays the full size).
  std::size_t stallAfter = 0;
  std::chrono::milliseconds stallFor{0};
};

// One request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::multimap<std::string, std::string> headers;  // names as sent
  int remotePort = 0;
};

// Answers a request when a fixed Reply is not enough (e.g. the n-th
// request answers differently). Runs on the server's threads.
using Responder = std::function<Reply(const SeenRequest&)>;

// Shorthands for common replies.
Reply okReply(std::string body, std::string contentType);
Reply statusReply(int status);
Reply redirectReply(std::string location, int status = 302);

struct TestServerOptions {
  // How long an idle kept-alive connection stays open. Short, so that a
  // server with idle clients stops quickly at the end of a test.
  int keepAliveSeconds = 2;
  std::size_t threads = 64;
};

class TestServer {
 public:
  using Options = TestServerOptions;

  // A plain HTTP server.
  TestServer();
  explicit TestServer(Options options);
  // An HTTPS server presenting `cert`.
  explicit TestServer(const ServerCertificate& cert, Options options = Options());
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Paths without a route answer 404 with an empty body.
  void route(const std::string& path, Reply reply);
  void route(const std::string& path, Responder responder);

  int port() const { return port_; }
  bool https() const { return https_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string baseURL() const;
  // baseURL() followed by `pathAndQuery`, which starts with "/".
  std::string url(std::string_view pathAndQuery) const;

  std::size_t requestCount() const;
  std::size_t requestCount(const std::string& path) const;
  // Distinct client connections that sent at least one request.
  std::size_t connectionCount() const;
  // The most requests that were being answered at the same time.
  std::size_t maxConcurrency() const;
  std::vector<SeenRequest> requests() const;
  void resetCounters();

  // Stops serving; delays and stalls in progress end at once. Idempotent.
  void stop();

 private:
  void start(std::unique_ptr<httplib::Server> server, Options options);
  static void closeServedConnections(int port);
  void handle(const SeenRequest& seen, const Reply& reply, void* response);
  // Sleeps for `d` or until stop(); false when stopped.
  bool pause(std::chrono::milliseconds d);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool https_ = false;

  mutable std::mutex mu_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, Responder> routes_;
  std::vector<SeenRequest> seen_;
  std::set<int> remotePorts_;
  std::size_t inFlight_ = 0;
  std::size_t maxInFlight_ = 0;
};

}  // namespace imgfill::testnet
