/*
 * Runs an httplib server inside the test process and answers requests from a table of responders
 * keyed by path. The constructors hand a plain or TLS server to start(), which installs one
 * catch-all handler, binds, and listens on a background thread. That handler records the request,
 * looks up its responder and lets handle() turn the Reply into a response. mu_ guards the routes,
 * the counters and the stop flag, which httplib's worker threads share with the test's own
 * threads.
 */
#include "support/net/test_server.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace imgfill::testnet {

Reply okReply(std::string body, std::string contentType) {
  Reply r;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

Reply statusReply(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply redirectReply(std::string location, int status) {
  Reply r;
  r.status = status;
  r.location = std::move(location);
  return r;
}

TestServer::TestServer() : TestServer(Options()) {}

TestServer::TestServer(Options options) { start(std::make_unique<httplib::Server>(), options); }

TestServer::TestServer(const ServerCertificate& cert, Options options) {
  https_ = true;
  auto server = std::make_unique<httplib::SSLServer>(cert.certFile.c_str(), cert.keyFile.c_str());
  if (!server->is_valid()) {
    std::fprintf(stderr, "test server: cannot load certificate %s\n", cert.certFile.c_str());
    std::abort();
  }
  start(std::move(server), options);
}

void TestServer::start(std::unique_ptr<httplib::Server> server, Options options) {
  server_ = std::move(server);
  std::size_t threads = options.threads;
  // httplib calls this once it listens, when start()'s parameters may be gone, so the count is
  // captured by value. httplib owns and deletes the pool it returns.
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(options.keepAliveSeconds);
  // Headers and body go out in separate writes; without this the second
  // write waits for the client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen;
    seen.method = req.method;
    seen.path = req.path;
    seen.target = req.target;
    for (const auto& [name, value] : req.headers) seen.headers.emplace(name, value);
    seen.remotePort = req.remote_port;
    Responder responder;
    {
      // The responder is copied out and the lock released before it runs, so a slow responder does
      // not hold up other requests, and one that calls back into route() or requestCount() does
      // not deadlock.
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(seen);
      remotePorts_.insert(req.remote_port);
      ++inFlight_;
      maxInFlight_ = std::max(maxInFlight_, inFlight_);
      auto it = routes_.find(req.path);
      if (it != routes_.end()) responder = it->second;
    }
    Reply reply = responder ? responder(seen) : statusReply(404);
    handle(seen, reply, &res);
    std::lock_guard<std::mutex> lock(mu_);
    --inFlight_;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::fprintf(stderr, "test server: cannot bind to 127.0.0.1\n");
    std::abort();
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  {
    // Set under mu_ so that a thread in pause() cannot test the flag, miss the notification and
    // then sleep its full time.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (thread_.joinable()) {
    server_->stop();
    // Workers waiting on idle connections see end of stream after this; join() would otherwise
    // wait for their keep-alive time to run out.
    closeServedConnections(port_);
    thread_.join();
  }
}

void TestServer::closeServedConnections(int port) {
  // httplib keeps an idle kept-alive connection open until its keep-alive
  // time runs out, however long the client keeps it; the server's own end
  // of every connection is the socket whose local port is the server's.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    if (local.ss_family != AF_INET) continue;
    // A client socket in this same process has the server's port as its peer's, not its own, so it
    // is left alone. Matching sockets are shut down, not closed, because httplib still owns the
    // descriptors.
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
    ::shutdown(fd, SHUT_RDWR);
  }
}

bool TestServer::pause(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  return !stopped_.wait_for(lock, d, [this] { return stopping_; });
}

void TestServer::handle(const SeenRequest&, const Reply& reply, void* response) {
  auto& res = *static_cast<httplib::Response*>(response);
  if (reply.delay.count() > 0 && !pause(reply.delay)) {
    res.status = 503;
    return;
  }
  res.status = reply.status;
  if (!reply.location.empty()) res.set_header("Location", reply.location);
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (reply.stallFor.count() == 0) {
    // httplib would label an untyped body text/plain; an empty header value
    // is as good as none to a client.
    if (!reply.body.empty() || !reply.contentType.empty()) {
      res.body = reply.body;
      res.set_header("Content-Type", reply.contentType);
    }
    return;
  }
  res.set_header("Content-Type", reply.contentType);
  std::string body = reply.body;
  // Clamped so that the first write cannot run past the end of the body.
  std::size_t stallAfter = std::min(reply.stallAfter, body.size());
  std::chrono::milliseconds stallFor = reply.stallFor;
  // The provider runs after handle() has returned and the Reply is gone, hence the copies. httplib
  // calls it again with the offset reached so far: with a 10-byte body and stallAfter 4, the call
  // at offset 0 sends 4 bytes, and the call at offset 4 pauses and then sends the other 6.
  res.set_content_provider(
      body.size(), reply.contentType,
      [this, body, stallAfter, stallFor](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset < stallAfter) {
          return sink.write(body.data() + offset, stallAfter - offset);
        }
        // Returning false makes httplib give up the response, so a client sees a body shorter than
        // its Content-Length when stop() cuts a stall short.
        if (offset == stallAfter && stallFor.count() > 0 && !pause(stallFor)) return false;
        return sink.write(body.data() + offset, body.size() - offset);
      });
}

void TestServer::route(const std::string& path, Reply reply) {
  route(path, Responder([reply](const SeenRequest&) { return reply; }));
}

void TestServer::route(const std::string& path, Responder responder) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[path] = std::move(responder);
}

std::string TestServer::baseURL() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string TestServer::url(std::string_view pathAndQuery) const {
  return baseURL() + std::string(pathAndQuery);
}

std::size_t TestServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_.size();
}

std::size_t TestServer::requestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<std::size_t>(std::count_if(
      seen_.begin(), seen_.end(), [&](const SeenRequest& r) { return r.path == path; }));
}

std::size_t TestServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return remotePorts_.size();
}

std::size_t TestServer::maxConcurrency() const {
  std::lock_guard<std::mutex> lock(mu_);
  return maxInFlight_;
}

std::vector<SeenRequest> TestServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

void TestServer::resetCounters() {
  std::lock_guard<std::mutex> lock(mu_);
  seen_.clear();
  remotePorts_.clear();
  // Requests still being answered stay counted: with 3 in flight the new maximum starts at 3, not
  // 0, and their later decrements still balance.
  maxInFlight_ = inFlight_;
}

}  // namespace imgfill::testnet
