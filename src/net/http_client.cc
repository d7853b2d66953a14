/*
 * Fetches a URL over libcurl and hands the body out as a stream. httpGet borrows a channel, drives
 * the transfer until the body begins or the transfer ends, and wraps it in an HttpResponse; read
 * then drives it further on the caller's thread whenever the buffer is empty. onBody fills that
 * buffer from inside libcurl's calls and pauses the transfer when the reader falls behind.
 * Finishing returns the channel to the pool, and HttpPreload can load libcurl ahead of the first
 * request.
 */
#include "net/http_client.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "net/channel_pool.h"
#include "net/curl_runtime.h"
#include "net/redact.h"
#include "text/quote.h"

namespace imgfill {

namespace net_detail {

// At most this much received body waits in memory for the reader; beyond
// it libcurl is paused until the reader catches up.
constexpr std::size_t kMaxPendingBody = 64 * 1024;

// Redirects after the first request: ten requests in all.
constexpr long kMaxRedirects = 9;

// Must not move while attached: libcurl holds pointers to errorText and to the object itself. It
// therefore lives behind a unique_ptr from httpGet to HttpResponse.
struct Transfer {
  const CurlRuntime* curl = nullptr;
  Channel* channel = nullptr;
  bool attached = false;  // the easy handle is in the channel's multi handle
  std::string url;
  char errorText[CURL_ERROR_SIZE] = {};

  std::string pending;        // received body not yet read
  // Bytes of pending before this position are already read; it never exceeds pending.size().
  std::size_t pendingPos = 0;
  bool bodyBegun = false;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string driveFailure;   // a multi-interface failure, when there was one

  int status = 0;
  std::string contentType;

  ~Transfer() { finish(); }

  const CurlApi& api() const { return curl->api; }

  // Detaches the transfer and hands the channel back to the pool; an
  // unfinished transfer is abandoned, which closes its connection.
  void finish() {
    if (channel == nullptr) return;
    // The order matters: the easy handle must leave the multi handle before the channel is pooled,
    // and the reset makes it forget the pointers into this Transfer before another request takes
    // it.
    if (attached) api().multi_remove_handle(channel->multi, channel->easy);
    attached = false;
    api().easy_reset(channel->easy);
    releaseChannel(channel);
    channel = nullptr;
  }

  std::size_t unread() const { return pending.size() - pendingPos; }

  // The most specific cause wins: a multi-interface failure, then libcurl's detailed text, then
  // the general text for the result code. The whole message is redacted, as it contains the URL.
  Error failure() const {
    std::string message;
    if (!driveFailure.empty()) {
      message = driveFailure;
    } else if (errorText[0] != '\0') {
      message = errorText;
    } else {
      message = api().easy_strerror(result);
    }
    return Error(redactAccessKey("get " + quoteQ(url) + ": " + message));
  }

  // One round of network work: waits (briefly) for the sockets, then lets
  // libcurl move the transfer on.
  void step(bool wait) {
    if (wait) {
      CURLMcode polled = api().multi_poll(channel->multi, nullptr, 0, 1000, nullptr);
      if (polled != CURLM_OK) {
        driveFailure = api().multi_strerror(polled);
        done = true;
        return;
      }
    }
    int running = 0;
    CURLMcode performed = api().multi_perform(channel->multi, &running);
    if (performed != CURLM_OK) {
      driveFailure = api().multi_strerror(performed);
      done = true;
      return;
    }
    int queued = 0;
    // The multi handle holds only this channel's easy handle, so a DONE message can only be about
    // this transfer.
    while (CURLMsg* message = api().multi_info_read(channel->multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
  }

  void captureResponseHead() {
    long code = 0;
    api().easy_getinfo(channel->easy, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int>(code);
    curl_header* header = nullptr;
    // The -1 asks for the last request of a redirect chain, so the type belongs to the same
    // response as the status.
    if (api().easy_header(channel->easy, "Content-Type", 0, CURLH_HEADER, -1, &header) ==
            CURLHE_OK &&
        header != nullptr && header->value != nullptr) {
      // Surrounding white space is no part of a field value; some libcurl
      // versions leave the line's CR on an empty one.
      std::string_view value(header->value);
      std::size_t first = value.find_first_not_of(" \t\r\n");
      std::size_t last = value.find_last_not_of(" \t\r\n");
      if (first != std::string_view::npos) contentType = value.substr(first, last - first + 1);
    }
  }

  bool succeeded() const { return driveFailure.empty() && result == CURLE_OK; }
};

namespace {

std::size_t onBody(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->bodyBegun = true;
  // Tested before appending, so the limit can be passed by one chunk: with 65,535 bytes unread a
  // chunk is still taken, with 65,536 it is refused. libcurl delivers a refused chunk again after
  // the pause.
  if (t->unread() >= kMaxPendingBody) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->pendingPos > 0) {
    t->pending.erase(0, t->pendingPos);
    t->pendingPos = 0;
  }
  t->pending.append(data, size);
  return size;
}

const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

void configure(Transfer& t, std::chrono::milliseconds timeLimit) {
  const CurlApi& api = t.api();
  CURL* easy = t.channel->easy;
  api.easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  // The option function is variadic and converts nothing, so numeric options must be passed as
  // long.
  api.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  api.easy_setopt(easy, CURLOPT_SHARE, t.curl->share);
  // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
  api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
  // Limits the whole transfer, including redirects and the time spent paused for a slow reader.
  api.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit.count()));
  api.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  api.easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Same trust settings as the system's TLS tools: these variables replace
  // the default bundle and folder respectively.
  if (const char* file = nonEmptyEnv("SSL_CERT_FILE")) api.easy_setopt(easy, CURLOPT_CAINFO, file);
  if (const char* dir = nonEmptyEnv("SSL_CERT_DIR")) api.easy_setopt(easy, CURLOPT_CAPATH, dir);
  api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  api.easy_setopt(easy, CURLOPT_WRITEDATA, &t);
}

}  // namespace

}  // namespace net_detail

using net_detail::Transfer;

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

HttpResponse::~HttpResponse() { close(); }

int HttpResponse::status() const { return transfer_->status; }

const std::string& HttpResponse::contentType() const { return transfer_->contentType; }

Result<std::size_t> HttpResponse::read(char* buffer, std::size_t size) {
  Transfer& t = *transfer_;
  for (;;) {
    // Buffered bytes go out before the outcome is looked at, so a failure shows only once
    // everything received has been read. A result of 0 means the end of the body, so callers
    // should pass a size above 0.
    if (t.unread() > 0) {
      std::size_t n = std::min(size, t.unread());
      std::memcpy(buffer, t.pending.data() + t.pendingPos, n);
      t.pendingPos += n;
      return n;
    }
    if (t.done) {
      if (!t.succeeded()) return fail(t.failure());
      return std::size_t{0};
    }
    if (t.channel == nullptr) return fail("read from a closed response body");
    bool wait = true;
    if (t.paused) {
      // Cleared before the call because easy_pause may run onBody at once, which can fill the
      // buffer or pause again. Hence the second look at unread() before stepping, and no wait on
      // the sockets.
      t.paused = false;
      t.api().easy_pause(t.channel->easy, CURLPAUSE_CONT);
      wait = false;
    }
    if (t.unread() == 0) t.step(wait);
  }
}

void HttpResponse::close() {
  if (!transfer_) return;
  transfer_->finish();
  transfer_->pending.clear();
  transfer_->pendingPos = 0;
}

Result<std::unique_ptr<HttpResponse>> httpGet(const std::string& url,
                                              std::chrono::milliseconds timeLimit) {
  auto curl = net_detail::curlRuntime();
  if (!curl) return fail(redactAccessKey(wrapError("get " + quoteQ(url), curl.error())));
  auto t = std::make_unique<Transfer>();
  t->url = url;
  t->curl = *curl;
  t->channel = net_detail::acquireChannel(**curl);
  if (t->channel == nullptr) return fail("get " + quoteQ(redactAccessKey(url)) + ": cannot start a transfer");
  net_detail::configure(*t, timeLimit);
  CURLMcode added = t->api().multi_add_handle(t->channel->multi, t->channel->easy);
  if (added != CURLM_OK) {
    t->driveFailure = t->api().multi_strerror(added);
    return fail(t->failure());
  }
  // Set only after the handle was added, so that finish() does not remove one that never was.
  t->attached = true;
  t->step(false);
  while (!t->done && !t->bodyBegun) t->step(true);
  // Only failures before the first body byte end up here; later ones come out of read. An HTTP
  // error status such as 404 is not a failure and is left to the caller.
  if (t->done && !t->succeeded()) return fail(t->failure());
  t->captureResponseHead();
  return std::make_unique<HttpResponse>(std::move(t));
}

void HttpPreload::start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (started_) return;
  started_ = true;
  try {
    // The outcome can be dropped because curlRuntime keeps it for httpGet. If no thread can be
    // started, the first request does the loading itself.
    loader_ = std::thread([] { (void)net_detail::curlRuntime(); });
  } catch (const std::system_error&) {
  }
}

HttpPreload::~HttpPreload() {
  // A std::thread destroyed while joinable would terminate the process.
  if (loader_.joinable()) loader_.join();
}

}  // namespace imgfill
