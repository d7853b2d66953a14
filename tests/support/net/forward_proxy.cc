/*
 * Runs one accepting thread and one worker thread per client. A worker reads the request head,
 * lets connectTo() choose a loopback port for the host, and then either opens a CONNECT tunnel or
 * rewrites the request for the origin; after that pump() carries the bytes until one side closes.
 * mu_ guards the host map, the records and counts, the worker list and the list of open sockets.
 * stop() uses that last list to wake workers blocked on a socket before it joins them.
 */
#include "support/net/forward_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/net/loopback_listener.h"

namespace imgfill::testnet {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// send() may take only part of the data, so the loop advances until nothing is left. MSG_NOSIGNAL
// turns a write to a closed peer into a false return instead of a SIGPIPE that would end the
// process.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sendAll(int fd, std::string_view s) { return sendAll(fd, s.data(), s.size()); }

// Splits "host:port" (a bracketed IPv6 host keeps its brackets off).
bool splitHostPort(std::string_view hostPort, int defaultPort, std::string& host, int& port) {
  port = defaultPort;
  std::size_t colon = hostPort.rfind(':');
  std::size_t bracket = hostPort.rfind(']');
  // A colon separates the port only when it follows any closing bracket: "[::1]:8443" gives host
  // "::1" and port 8443, while "[::1]" keeps defaultPort.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    port = std::atoi(std::string(hostPort.substr(colon + 1)).c_str());
    hostPort = hostPort.substr(0, colon);
  }
  if (hostPort.size() >= 2 && hostPort.front() == '[' && hostPort.back() == ']') {
    hostPort = hostPort.substr(1, hostPort.size() - 2);
  }
  host = std::string(hostPort);
  // atoi gives 0 for text that is no number, so "host:abc" is turned down here as well.
  return !host.empty() && port > 0 && port < 65536;
}

// Copies bytes both ways until one side closes.
void pump(int a, int b) {
  char buf[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    // A timeout leaves both revents at 0, so the loop just polls again.
    if (::poll(fds, 2, 200) < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        // A hang-up or error also lands here: recv() first hands out bytes still queued, then
        // returns 0 or less.
        if (n <= 0) return;
        if (!sendAll(fds[1 - i].fd, buf, static_cast<std::size_t>(n))) return;
      }
    }
  }
}

}  // namespace

ForwardProxy::ForwardProxy() {
  listener_ = listenOnLoopback(128, "test proxy", &port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

ForwardProxy::~ForwardProxy() { stop(); }

void ForwardProxy::stop() {
  // Only the first call does the work, so the destructor may follow an explicit stop().
  if (stopping_.exchange(true)) return;
  ::shutdown(listener_, SHUT_RDWR);
  // The accepting thread is joined before the listener is closed, so accept() never runs on a
  // descriptor number the system has given out again. No worker can be added after this point
  // either.
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : openSockets_) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out so that they can be joined without mu_, which each worker needs in
    // order to finish.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

void ForwardProxy::mapHost(const std::string& host, int localPort) {
  std::lock_guard<std::mutex> lock(mu_);
  hostMap_[lower(host)] = localPort;
}

std::string ForwardProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ForwardProxy::forwarded() const {
  std::lock_guard<std::mutex> lock(mu_);
  return forwarded_;
}

std::size_t ForwardProxy::forwardedCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return forwarded_.size();
}

std::size_t ForwardProxy::tunnelCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tunnels_;
}

std::size_t ForwardProxy::refusedCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refused_;
}

void ForwardProxy::acceptLoop() {
  while (!stopping_) {
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // A connection accepted while stop() is under way is closed rather than given a worker.
    if (stopping_) {
      ::close(client);
      return;
    }
    // The socket is listed before its worker starts, and mu_ is held throughout, so the worker's
    // finish() finds the entry to remove.
    openSockets_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

int ForwardProxy::connectTo(const std::string& host, int port) {
  int target = -1;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = hostMap_.find(lower(host));
    if (it != hostMap_.end()) {
      target = it->second;
    } else if (host == "127.0.0.1" || lower(host) == "localhost") {
      target = port;
    }
  }
  if (target < 0) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(target));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  std::lock_guard<std::mutex> lock(mu_);
  openSockets_.push_back(fd);
  return fd;
}

void ForwardProxy::serve(int client) {
  // Read the request head.
  std::string head;
  char buf[4096];
  std::size_t end = std::string::npos;
  // One recv() may end in the middle of the head or bring bytes beyond it; reading stops once the
  // blank line is in or 64 KiB have arrived.
  while ((end = head.find("\r\n\r\n")) == std::string::npos && head.size() < 65536) {
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // Closing and unlisting happen under one lock, so stop() cannot shut down a number that already
  // belongs to another socket. -1 stands for no upstream.
  auto finish = [&](int other) {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : {client, other}) {
      if (fd < 0) continue;
      ::close(fd);
      openSockets_.erase(std::remove(openSockets_.begin(), openSockets_.end(), fd), openSockets_.end());
    }
  };
  if (end == std::string::npos) return finish(-1);
  // Bytes read past the blank line are the start of the body or of the tunnelled data. They must
  // be sent on before pump(), which sees only what arrives later.
  std::string rest = head.substr(end + 4);
  head.resize(end + 2);  // keep the CRLF of the last header line

  std::size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = line.rfind(' ');
  // With no space, or only a single one, the line lacks its three parts.
  if (sp1 == std::string::npos || sp2 == sp1) return finish(-1);
  std::string method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = line.substr(sp2 + 1);

  auto refuse = [&] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++refused_;
    }
    sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    finish(-1);
  };

  if (method == "CONNECT") {
    std::string host;
    int port = 0;
    if (!splitHostPort(target, 443, host, port)) return refuse();
    int upstream = connectTo(host, port);
    if (upstream < 0) return refuse();
    {
      std::lock_guard<std::mutex> lock(mu_);
      forwarded_.push_back(target);
      ++tunnels_;
    }
    if (sendAll(client, "HTTP/1.1 200 Connection Established\r\n\r\n") &&
        (rest.empty() || sendAll(upstream, rest))) {
      pump(client, upstream);
    }
    return finish(upstream);
  }

  // Absolute form: "GET http://host[:port]/path HTTP/1.1". One request per
  // connection: the origin is asked to close, so the response ends the
  // exchange.
  const std::string_view scheme = "http://";
  if (lower(target.substr(0, scheme.size())) != scheme) return refuse();
  std::size_t pathStart = target.find('/', scheme.size());
  std::string authority = target.substr(scheme.size(), pathStart - scheme.size());
  std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
  std::string host;
  int port = 0;
  if (!splitHostPort(authority, 80, host, port)) return refuse();
  int upstream = connectTo(host, port);
  if (upstream < 0) return refuse();
  {
    std::lock_guard<std::mutex> lock(mu_);
    forwarded_.push_back(host + ":" + std::to_string(port));
  }
  std::string out = method + " " + path + " " + version + "\r\n";
  std::size_t pos = lineEnd + 2;
  // Each remaining line still ends in CRLF because of the resize above, so the find() below
  // succeeds.
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    std::string field = head.substr(pos, next - pos);
    pos = next + 2;
    std::string name = lower(field.substr(0, field.find(':')));
    if (name == "connection" || name == "proxy-connection" || name == "keep-alive") continue;
    out += field + "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  out += rest;
  if (sendAll(upstream, out)) pump(client, upstream);
  finish(upstream);
}

}  // namespace imgfill::testnet
