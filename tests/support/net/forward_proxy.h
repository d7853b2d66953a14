// A small forwarding proxy on 127.0.0.1 for tests: plain HTTP requests in
// absolute form are forwarded, CONNECT opens a tunnel (TLS stays end to
// end). Host names can be mapped to local ports, so that a program under
// test can use the real host names it was built with while all traffic
// stays on the loopback interface. Hosts that are neither mapped nor
// 127.0.0.1/localhost are refused with 502.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imgfill::testnet {

class ForwardProxy {
 public:
  ForwardProxy();
  ~ForwardProxy();
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  // Sends every connection for `host` (any port, compared without regard to
  // case) to 127.0.0.1:`localPort`.
  void mapHost(const std::string& host, int localPort);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", the value for http_proxy / https_proxy.
  std::string url() const;

  // "host:port" as the client asked for it, one entry per forwarded request
  // or tunnel, in order of arrival.
  std::vector<std::string> forwarded() const;
  std::size_t forwardedCount() const;
  std::size_t tunnelCount() const;
  // Requests refused because their host was not reachable.
  std::size_t refusedCount() const;

  void stop();

 private:
  void acceptLoop();
  void serve(int client);
  int connectTo(const std::string& host, int port);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;

  mutable std::mutex mu_;
  std::map<std::string, int> hostMap_;
  std::vector<std::string> forwarded_;
  std::size_t tunnels_ = 0;
  std::size_t refused_ = 0;
  std::vector<std::thread> workers_;
  std::vector<int> openSockets_;
};

}  // namespace imgfill::testnet
