// A server on 127.0.0.1 that answers each request on a connection of its
// own with fixed bytes, written as they are, and then closes the
// connection: for answers a server library would not send, such as an
// HTTP/1.0 body that ends where the server closes, cut short, or a
// Content-Length larger than the body that follows.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace imgfill::testnet {

class RawServer {
 public:
  RawServer();
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // Requests for `path` (the request target up to any query) get `bytes`;
  // others get an empty HTTP/1.0 404.
  void route(const std::string& path, std::string bytes);

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path) const;
  std::size_t requestCount(const std::string& path) const;

  void stop();

 private:
  void acceptLoop();
  void serve(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;

  mutable std::mutex mu_;
  std::map<std::string, std::string> routes_;
  std::map<std::string, std::size_t> counts_;
};

// "HTTP/1.0 200 OK", the Content-Type and `body`, without Content-Length:
// the body ends where the connection does.
std::string closeDelimited(const std::string& contentType, const std::string& body);

}  // namespace imgfill::testnet
