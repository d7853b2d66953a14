#include "download/scheduler.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/settings.h"
#include "links/links.h"
#include "cache/cache_files.h"
#include "platform/system_error_text.h"
#include "support/files/step_watcher.h"
#include "support/files/temp_dir.h"
#include "support/net/scoped_env.h"
#include "support/net/test_ca.h"
#include "support/net/test_server.h"
#include "support/errors/root_cause.h"

namespace imgfill {
namespace {

using testnet::Reply;
using testnet::SeenRequest;
using testnet::TestServer;

// A PNG signature, a chunk of `extra` bytes and the end chunk: whole as far
// as a download can tell (checksums are not looked at).
std::string pngBody(std::size_t extra = 64) {
  std::string body("\x89PNG\r\n\x1a\n", 8);
  for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((extra >> shift) & 0xFF);
  body += "prVt";
  body.append(extra, 'p');
  body.append("\0\0\0\0", 4);
  body.append("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return body;
}

Reply pngReply() { return testnet::okReply(pngBody(), "image/png"); }

const Settings testSettings{"legacy-images.example.com", "multimedia.example.com", ""};

// The request for `path` on `server`, as the links layer makes it.
imageRequest requestFor(const TestServer& server, const std::string& path) {
  Result<imageRequest> req = preprocessImageRequest(server.url(path), testSettings);
  EXPECT_TRUE(req) << path << ": " << req.error().message();
  return req.value_or(imageRequest{});
}

// The number of threads of this process.
std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Lets requests through only once `want` of them are being answered at the
// same time (or after a generous safety limit), so that the server's
// concurrency count reaches the worker count whatever the scheduling.
class ConcurrencyGate {
 public:
  explicit ConcurrencyGate(std::size_t want) : want_(want) {}

  Reply operator()(const SeenRequest&) {
    std::unique_lock<std::mutex> lock(mu_);
    ++arrived_;
    if (arrived_ >= want_) open_.notify_all();
    open_.wait_for(lock, std::chrono::seconds(20), [this] { return arrived_ >= want_; });
    return pngReply();
  }

 private:
  std::size_t want_;
  std::mutex mu_;
  std::condition_variable open_;
  std::size_t arrived_ = 0;
};

// Idle connections close soon, so that stopping the server at the end of
// each test does not wait long for them.
testnet::TestServerOptions shortKeepAlive() {
  testnet::TestServerOptions o;
  o.keepAliveSeconds = 1;
  return o;
}

class DownloadImagesTest : public ::testing::Test {
 protected:
  // downloadImages on a pool of `threads` workers of this call's own.
  DownloadOutcome download(const std::vector<imageRequest>& requests, std::int64_t threads, std::int64_t retry,
                           const DownloadProgressHook& onProgress = {}) {
    DownloadWorkers workers(threads);
    return downloadImages(requests, cache_.str(), retry, FetchContext{keys_}, workers, onProgress);
  }

  testnet::ScopedNoProxy noProxy_;
  TestServer server_{shortKeepAlive()};
  testfiles::TempDir cache_;
  rkeyManager keys_{"https://127.0.0.1:1/rkey"};  // no request here needs a key
};

TEST_F(DownloadImagesTest, NothingToDoGivesNoOutcome) {
  EXPECT_TRUE(download({}, 4, 3).empty());
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(DownloadImagesTest, EachRequestGetsItsOwnOutcome) {
  server_.route("/ok1.png", pngReply());
  server_.route("/ok2.png", pngReply());
  server_.route("/missing.png", testnet::statusReply(404));
  const std::vector<imageRequest> reqs = {requestFor(server_, "/ok1.png"), requestFor(server_, "/missing.png"),
                                          requestFor(server_, "/ok2.png")};
  DownloadOutcome out = download(reqs, 2, 1);

  ASSERT_EQ(out.size(), 3u);
  for (std::size_t i : {0u, 2u}) {
    ASSERT_TRUE(out[i]) << out[i].error().message();
    EXPECT_EQ(std::filesystem::path(*out[i]).parent_path(), std::filesystem::path(cache_.str()));
    EXPECT_TRUE(std::filesystem::is_regular_file(*out[i])) << *out[i];
    EXPECT_EQ(std::filesystem::file_size(*out[i]), pngBody().size());
  }
  EXPECT_NE(*out[0], *out[2]);
  ASSERT_FALSE(out[1]);
  EXPECT_EQ(out[1].error().message(), "unexpected status 404");
}

// Links that differ only in form share one request, so the picture is
// fetched once however many links name it.
TEST_F(DownloadImagesTest, LinksOfOneAddressAreFetchedOnce) {
  server_.route("/same.png", pngReply());
  const std::string url = server_.url("/same.png");
  const PreparedRequests prepared =
      prepareImageRequests({url, "HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/same.png?rkey=x", " " + url},
                           testSettings);
  ASSERT_EQ(prepared.requests.size(), 1u);
  DownloadOutcome out = download(prepared.requests, 4, 1);
  EXPECT_EQ(server_.requestCount("/same.png"), 1u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0]) << out[0].error().message();
}

// Answers 502 and then 503 before it succeeds.
testnet::Responder failTwiceThenServe() {
  auto count = std::make_shared<std::atomic<int>>(0);
  return [count](const SeenRequest&) {
    switch (++*count) {
      case 1: return testnet::statusReply(502);
      case 2: return testnet::statusReply(503);
      default: return pngReply();
    }
  };
}

TEST_F(DownloadImagesTest, RetriesUntilSuccess) {
  server_.route("/flaky.png", failTwiceThenServe());
  DownloadOutcome out = download({requestFor(server_, "/flaky.png")}, 1, 3);
  EXPECT_EQ(server_.requestCount("/flaky.png"), 3u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0]) << out[0].error().message();
}

TEST_F(DownloadImagesTest, GivesUpWithTheLastAttemptsError) {
  server_.route("/flaky.png", failTwiceThenServe());
  DownloadOutcome out = download({requestFor(server_, "/flaky.png")}, 1, 2);
  EXPECT_EQ(server_.requestCount("/flaky.png"), 2u);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_FALSE(out[0]);
  EXPECT_EQ(errortest::rootCause(out[0].error()).message(), "unexpected status 503") << out[0].error().message();
}

TEST_F(DownloadImagesTest, AttemptCountIsRetryButAtLeastOne) {
  struct attemptCase {
    std::int64_t retry;
    std::size_t attempts;
  };
  for (const attemptCase c : {attemptCase{-2, 1}, attemptCase{0, 1}, attemptCase{1, 1},
                              attemptCase{4, 4}}) {
    const std::string path = "/broken" + std::to_string(c.retry) + ".png";
    server_.route(path, testnet::statusReply(500));
    DownloadOutcome out = download({requestFor(server_, path)}, 3, c.retry);
    EXPECT_EQ(server_.requestCount(path), c.attempts) << "retry " << c.retry;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0]);
  }
}

TEST_F(DownloadImagesTest, ZeroOrNegativeThreadsMeanOneWorker) {
  for (std::int64_t threads : {std::int64_t{0}, std::int64_t{-5}}) {
    server_.resetCounters();
    std::vector<imageRequest> reqs;
    for (int i = 0; i < 4; ++i) {
      const std::string path = "/one" + std::to_string(threads) + "_" + std::to_string(i) + ".png";
      Reply slow = pngReply();
      slow.delay = std::chrono::milliseconds(30);
      server_.route(path, slow);
      reqs.push_back(requestFor(server_, path));
    }
    DownloadOutcome out = download(reqs, threads, 1);
    for (const Result<std::string>& o : out) EXPECT_TRUE(o) << "threads " << threads;
    EXPECT_EQ(server_.maxConcurrency(), 1u) << "threads " << threads;
  }
}

TEST_F(DownloadImagesTest, SurplusWorkersEndWithoutWork) {
  server_.route("/a.png", pngReply());
  server_.route("/b.png", pngReply());
  DownloadOutcome out = download({requestFor(server_, "/a.png"), requestFor(server_, "/b.png")}, 16, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0] && out[1]);
  EXPECT_EQ(server_.requestCount(), 2u);
}

TEST_F(DownloadImagesTest, RunsAsManyDownloadsAtOnceAsThereAreWorkers) {
  constexpr std::size_t workers = 4;
  auto gate = std::make_shared<ConcurrencyGate>(workers);
  std::vector<imageRequest> reqs;
  for (int i = 0; i < 12; ++i) {
    const std::string path = "/c" + std::to_string(i) + ".png";
    server_.route(path, [gate](const SeenRequest& seen) { return (*gate)(seen); });
    reqs.push_back(requestFor(server_, path));
  }
  DownloadOutcome out = download(reqs, workers, 1);
  for (const Result<std::string>& o : out) EXPECT_TRUE(o);
  EXPECT_EQ(server_.maxConcurrency(), workers);
}

TEST_F(DownloadImagesTest, ProgressHookSeesEveryAddressOnce) {
  server_.route("/p1.png", pngReply());
  server_.route("/p2.png", pngReply());
  server_.route("/gone.png", testnet::statusReply(404));
  std::vector<DownloadProgress> seen;  // the hook is never called concurrently
  DownloadOutcome out =
      download({requestFor(server_, "/p1.png"), requestFor(server_, "/gone.png"), requestFor(server_, "/p2.png")},
               3, 1, [&seen](const DownloadProgress& p) { seen.push_back(p); });

  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].total, 3u);
    EXPECT_EQ(seen[i].succeeded + seen[i].failed, i + 1);
  }
  EXPECT_EQ(seen.back().succeeded, 2u);
  EXPECT_EQ(seen.back().failed, 1u);
  EXPECT_EQ(seen.back().bytes, 2 * pngBody().size());
  EXPECT_TRUE(out[0] && out[2]);
}

// A picture in the cache is answered on the calling thread: a document whose
// pictures are all cached starts no worker, and one with a mix downloads only
// the rest.
TEST_F(DownloadImagesTest, CachedPicturesAreAnsweredWithoutAWorker) {
  server_.route("/cached.png", pngReply());
  server_.route("/fresh.png", pngReply());
  const imageRequest cached = requestFor(server_, "/cached.png");
  const imageRequest fresh = requestFor(server_, "/fresh.png");
  DownloadOutcome first = download({cached}, 4, 1);
  ASSERT_TRUE(first.at(0));
  ASSERT_EQ(server_.requestCount(), 1u);
  const std::string cachedPath = *first[0];

  DownloadWorkers workers(4);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> hookThreads;
  auto hook = [&](const DownloadProgress&) { hookThreads.push_back(std::this_thread::get_id()); };
  const std::size_t threadsBefore = threadCount();
  DownloadOutcome warm = downloadImages({cached}, cache_.str(), 1, FetchContext{keys_}, workers, hook);
  EXPECT_LE(threadCount(), threadsBefore) << "no worker started";
  ASSERT_EQ(warm.size(), 1u);
  EXPECT_EQ(warm[0].value_or("?"), cachedPath);
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(hookThreads, std::vector<std::thread::id>{caller});

  hookThreads.clear();
  DownloadOutcome mixed = downloadImages({fresh, cached}, cache_.str(), 1, FetchContext{keys_}, workers, hook);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_TRUE(mixed[0]);
  EXPECT_EQ(mixed[1].value_or("?"), cachedPath);
  EXPECT_EQ(server_.requestCount(), 2u);
  EXPECT_EQ(server_.requestCount("/fresh.png"), 1u);
  ASSERT_EQ(hookThreads.size(), 2u);
  EXPECT_EQ(hookThreads[0], caller);  // the cached one, before any worker
  EXPECT_NE(hookThreads[1], caller);
}

// What the done hook saw of one call: per request, how often it was called,
// the outcome it was given and the bytes its path read during the call.
struct DoneCalls {
  struct Seen {
    int calls = 0;
    Result<std::string> outcome = fail("not called");
    std::optional<std::string> bytes;
  };
  std::mutex mu;  // calls come from several workers at once
  std::vector<Seen> seen;

  explicit DoneCalls(std::size_t requests) : seen(requests) {}
  RequestDoneHook hook() {
    return [this](std::size_t request, const Result<std::string>& outcome, const std::filesystem::path& readable) {
      std::optional<std::string> bytes = readable.empty() ? std::nullopt : testfiles::bytesAt(readable);
      std::lock_guard<std::mutex> lock(mu);
      Seen& s = seen.at(request);
      ++s.calls;
      s.outcome = outcome;
      s.bytes = std::move(bytes);
    };
  }
};

// What the settled hook was told of each request.
struct SettledCalls {
  struct Seen {
    int calls = 0;
    Result<std::string> outcome = fail("not called");
    bool named = false;  // the picture's file had its name when it was told
  };
  std::mutex mu;
  std::vector<Seen> seen;

  explicit SettledCalls(std::size_t requests) : seen(requests) {}
  RequestSettledHook hook() {
    return [this](std::size_t request, const Result<std::string>& outcome) {
      std::error_code ec;
      const bool named = outcome && std::filesystem::is_regular_file(std::filesystem::path(*outcome), ec);
      std::lock_guard<std::mutex> lock(mu);
      Seen& s = seen.at(request);
      ++s.calls;
      s.outcome = outcome;
      s.named = named;
    };
  }
};

// Each request is told of once, with the outcome the call then returns and,
// for a picture, a path that reads its bytes right then: a new download
// before its file has its name, a cached one, a failed one with no path.
// Each is settled once too, with that outcome: a new picture only once its
// file has its name.
TEST_F(DownloadImagesTest, DoneAndSettledHooksSeeEachRequestOnceWithItsOutcome) {
  server_.route("/cached.png", testnet::okReply(pngBody(10), "image/png"));
  server_.route("/fresh.png", testnet::okReply(pngBody(300), "image/png"));
  server_.route("/gone.png", testnet::statusReply(404));
  const imageRequest cached = requestFor(server_, "/cached.png");
  ASSERT_TRUE(download({cached}, 1, 1).at(0));
  for (const std::int64_t threads : {std::int64_t{1}, std::int64_t{4}}) {
    SCOPED_TRACE(threads);
    const std::vector<imageRequest> reqs = {requestFor(server_, "/fresh.png"), requestFor(server_, "/gone.png"),
                                            cached};
    std::filesystem::remove(std::filesystem::path(cache_.str()) / (hashURL(reqs[0].NormalizedURL) + ".png"));
    DoneCalls done(reqs.size());
    SettledCalls settled(reqs.size());
    DownloadWorkers workers(threads);
    const DownloadOutcome out =
        downloadImages(reqs, cache_.str(), 2, FetchContext{keys_}, workers, {}, done.hook(), settled.hook());
    ASSERT_EQ(out.size(), reqs.size());
    const std::optional<std::string> expected[] = {pngBody(300), std::nullopt, pngBody(10)};
    for (std::size_t i = 0; i < reqs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(done.seen[i].calls, 1);
      EXPECT_EQ(settled.seen[i].calls, 1);
      ASSERT_EQ(done.seen[i].outcome.has_value(), out[i].has_value());
      ASSERT_EQ(settled.seen[i].outcome.has_value(), out[i].has_value());
      if (out[i]) {
        EXPECT_EQ(*done.seen[i].outcome, *out[i]);
        EXPECT_EQ(*settled.seen[i].outcome, *out[i]);
        EXPECT_TRUE(settled.seen[i].named);
      } else {
        EXPECT_EQ(done.seen[i].outcome.error().message(), out[i].error().message());
        EXPECT_EQ(settled.seen[i].outcome.error().message(), out[i].error().message());
      }
      EXPECT_EQ(done.seen[i].bytes, expected[i]);
    }
  }
}

// A download whose file is refused its name (here a path too long for any
// file system) fails in the returned outcome, after the hook was told of
// its bytes; where no file can be made at all, the hook is told the failure.
// Either way the request settles with the failure it returns.
TEST_F(DownloadImagesTest, APictureRefusedItsNameFailsAfterItsHook) {
  server_.route("/p.png", pngReply());
  const imageRequest req = requestFor(server_, "/p.png");
  std::string folder = cache_.str();
  const std::string element(200, 'd');
  while (folder.size() + 1 + element.size() + 1 + 50 < PATH_MAX) folder += "/" + element;
  folder += "/" + std::string(PATH_MAX - 1 - folder.size() - 1 - 20, 'e');
  std::filesystem::create_directories(folder);

  DoneCalls done(1);
  SettledCalls settled(1);
  DownloadWorkers workers(2);
  const DownloadOutcome out =
      downloadImages({req}, folder, 1, FetchContext{keys_}, workers, {}, done.hook(), settled.hook());
  ASSERT_EQ(out.size(), 1u);
  ASSERT_FALSE(out[0]);
  EXPECT_EQ(done.seen[0].calls, 1);
  EXPECT_EQ(settled.seen[0].calls, 1);
  ASSERT_FALSE(settled.seen[0].outcome);
  EXPECT_EQ(settled.seen[0].outcome.error().message(), out[0].error().message());
  const std::string finalPath = folder + "/" + hashURL(req.NormalizedURL) + ".png";
  if (done.seen[0].outcome) {
    EXPECT_EQ(*done.seen[0].outcome, finalPath);
    EXPECT_EQ(done.seen[0].bytes, pngBody());
    EXPECT_EQ(out[0].error().message(), "put " + finalPath + " in place: " + systemErrorText(ENAMETOOLONG));
  } else {
    EXPECT_EQ(done.seen[0].outcome.error().message(), out[0].error().message());
  }
  EXPECT_EQ(testfiles::namesIn(folder), std::set<std::string>{});
}

// The calling thread does its own work while it waits, when a hook wakes
// the workers: here the hook of a failed download waits until it has.
TEST_F(DownloadImagesTest, TheCallerWorksMeanwhileWhenWoken) {
  server_.route("/gone.png", testnet::statusReply(404));
  DownloadWorkers workers(2);
  std::mutex mu;
  std::condition_variable worked;
  int works = 0;
  bool onCaller = true;
  bool timedOut = false;
  const std::thread::id caller = std::this_thread::get_id();
  const RequestSettledHook settled = [&](std::size_t, const Result<std::string>&) {
    workers.wake();
    std::unique_lock<std::mutex> lock(mu);
    if (!worked.wait_for(lock, std::chrono::seconds(10), [&] { return works > 0; })) timedOut = true;
  };
  const std::function<void()> meanwhile = [&] {
    std::lock_guard<std::mutex> lock(mu);
    ++works;
    onCaller = onCaller && std::this_thread::get_id() == caller;
    worked.notify_all();
  };
  const DownloadOutcome out = downloadImages({requestFor(server_, "/gone.png")}, cache_.str(), 1, FetchContext{keys_},
                                             workers, {}, {}, settled, meanwhile);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0]);
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_FALSE(timedOut);
  EXPECT_GE(works, 1);
  EXPECT_TRUE(onCaller);
}

// One pool serves call after call: the same two threads download the
// pictures of three documents, and the calls return with every outcome.
TEST_F(DownloadImagesTest, APoolServesEveryCallWithTheSameWorkers) {
  std::set<std::thread::id> workerThreads;
  {
    DownloadWorkers pool(2);
    for (int document = 0; document < 3; ++document) {
      std::vector<imageRequest> reqs;
      for (int i = 0; i < 4; ++i) {
        const std::string path = "/d" + std::to_string(document) + "_" + std::to_string(i) + ".png";
        server_.route(path, pngReply());
        reqs.push_back(requestFor(server_, path));
      }
      server_.route("/gone.png", testnet::statusReply(404));
      reqs.push_back(requestFor(server_, "/gone.png"));
      DownloadOutcome out = downloadImages(reqs, cache_.str(), 2, FetchContext{keys_}, pool,
                                           [&](const DownloadProgress&) {
                                             workerThreads.insert(std::this_thread::get_id());
                                           });
      ASSERT_EQ(out.size(), 5u) << "document " << document;
      for (int i = 0; i < 4; ++i) EXPECT_TRUE(out[i]) << "document " << document;
      ASSERT_FALSE(out[4]) << "document " << document;
      EXPECT_EQ(errortest::rootCause(out[4].error()).message(), "unexpected status 404");
    }
  }
  EXPECT_LE(server_.maxConcurrency(), 2u);
  EXPECT_GE(workerThreads.size(), 1u);
  EXPECT_LE(workerThreads.size(), 2u);
  EXPECT_EQ(workerThreads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(server_.requestCount("/gone.png"), 6u);  // two attempts in each document
}

TEST_F(DownloadImagesTest, AKeyProviderFailureFailsOnlyTheKeyedAddresses) {
  testnet::TestCA ca;
  testnet::ScopedEnv trust("SSL_CERT_FILE", ca.caFile().string());
  TestServer provider(ca.issueServerCertificate(), shortKeepAlive());
  provider.route("/rkey", testnet::statusReply(500));
  rkeyManager keys(provider.url("/rkey"));

  server_.route("/plain.png", pngReply());
  server_.route("/keyed.png", pngReply());
  // Served over plain http here, but taking a key as the multimedia host's
  // pictures do.
  imageRequest keyed = requestFor(server_, "/keyed.png?appid=1406");
  keyed.NeedsRKey = true;
  DownloadWorkers workers(2);
  DownloadOutcome out =
      downloadImages({keyed, requestFor(server_, "/plain.png")}, cache_.str(), 3, FetchContext{keys}, workers);

  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[1]);
  ASSERT_FALSE(out[0]);
  EXPECT_EQ(out[0].error().message(), "get rkey: rkey request status 500");
  EXPECT_EQ(provider.requestCount("/rkey"), 3u) << "every attempt asks the provider again";
  EXPECT_EQ(server_.requestCount("/keyed.png"), 0u);
}

}  // namespace
}  // namespace imgfill
