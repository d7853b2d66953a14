#include "support/net/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/net/loopback_listener.h"

namespace imgfill::testnet {

RawServer::RawServer() {
  listener_ = listenOnLoopback(64, "raw test server", &port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() { stop(); }

void RawServer::stop() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listener_);
}

void RawServer::route(const std::string& path, std::string bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[path] = std::move(bytes);
}

std::string RawServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::size_t RawServer::requestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

// One connection at a time is enough for these tests; each is answered
// and closed before the next is taken.
void RawServer::acceptLoop() {
  while (!stopping_) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    serve(client);
    ::close(client);
  }
}

void RawServer::serve(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd fd{client, POLLIN, 0};
    if (::poll(&fd, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /path?query HTTP/1.1"
  const std::size_t start = request.find(' ') + 1;
  const std::size_t end = request.find_first_of(" ?", start);
  const std::string path = request.substr(start, end - start);
  std::string answer = "HTTP/1.0 404 Not Found\r\n\r\n";
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++counts_[path];
    if (auto it = routes_.find(path); it != routes_.end()) answer = it->second;
  }
  std::size_t sent = 0;
  while (sent < answer.size()) {
    const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(client, SHUT_WR);
  // What the client still sends is read away, so that closing does not
  // reset the connection before it has read the answer.
  // A client that keeps the connection gets a second to let go.
  for (;;) {
    pollfd fd{client, POLLIN, 0};
    if (::poll(&fd, 1, 1000) <= 0 || ::recv(client, buffer, sizeof buffer, 0) <= 0) return;
  }
}

std::string closeDelimited(const std::string& contentType, const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n" + body;
}

}  // namespace imgfill::testnet
