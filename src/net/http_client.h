// HTTP GET over libcurl, as every download of the tool needs it:
//  - one overall time limit covering connecting, every redirect and reading
//    the whole body (also the reading the caller does after httpGet returns);
//  - redirects followed, at most ten requests in all (the tenth redirect
//    fails the exchange); only http and https, also for redirect targets;
//  - the server's certificate always verified: against the system's roots,
//    or against SSL_CERT_FILE / SSL_CERT_DIR when those are set;
//  - proxies from the environment (http_proxy, https_proxy / HTTPS_PROXY,
//    no_proxy / NO_PROXY);
//  - idle connections kept and reused by later requests from any thread;
//  - no header of the tool's own, nothing printed, no signals.
// Error messages never show an access key (see net/redact.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"

namespace imgfill {

namespace net_detail {
struct Transfer;
}

// An answered request whose body may still be streaming in. The status and
// Content-Type are those of the final response (after redirects).
// Not thread-safe: one thread at a time.
class HttpResponse {
 public:
  explicit HttpResponse(std::unique_ptr<net_detail::Transfer> transfer);
  ~HttpResponse();  // closes the body
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  int status() const;
  // The first Content-Type header of the final response; empty when none.
  const std::string& contentType() const;

  // Reads the next bytes of the body into `buffer` (at most `size`, which
  // must be above 0). Returns 0 at the end of the body. Fails with the
  // client's error (for example the time limit running out mid-body); after
  // a failure every further read fails the same way.
  Result<std::size_t> read(char* buffer, std::size_t size);

  // Ends the exchange; an unread rest of the body is dropped (its connection
  // is then closed rather than reused). Idempotent.
  void close();

 private:
  std::unique_ptr<net_detail::Transfer> transfer_;
};

// Sends a GET for `url` and returns once the final response has arrived and
// its body, if any, has begun. The status is not judged: that is the
// caller's. `timeLimit` is the overall limit described above.
// Thread-safe: may be called from several threads at once.
Result<std::unique_ptr<HttpResponse>> httpGet(const std::string& url,
                                              std::chrono::milliseconds timeLimit);

// Loads and initialises the HTTP library ahead of the first request, which
// otherwise waits for it (7 to 12 ms here): start() begins the loading on a
// thread of its own, once; a request made meanwhile waits only for what is
// left of it. The destructor waits for that thread, so that no thread is
// still inside the loader when the process ends. A loading that fails is
// reported by the requests, as without this. Thread-safe.
class HttpPreload {
 public:
  HttpPreload() = default;
  ~HttpPreload();
  HttpPreload(const HttpPreload&) = delete;
  HttpPreload& operator=(const HttpPreload&) = delete;

  // Starts the loading unless it has been started before (or the library is
  // loaded already); without a thread to be had, the first request loads it.
  void start();

 private:
  std::mutex mu_;
  bool started_ = false;
  std::thread loader_;
};

}  // namespace imgfill
