#include "download/scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/settings.h"
#include "support/files/temp_dir.h"
#include "support/net/scoped_env.h"
#include "support/net/test_ca.h"
#include "support/net/test_server.h"

namespace imgfill {
namespace {

using testnet::Reply;
using testnet::SeenRequest;
using testnet::TestServer;

std::string pngBody(std::size_t extra = 64) {
  std::string body("\x89PNG\r\n\x1a\n", 8);
  body.append(extra, 'p');
  return body;
}

Reply pngReply() { return testnet::okReply(pngBody(), "image/png"); }

imageRequest requestFor(const TestServer& server, const std::string& path,
                        std::string placeholder = "") {
  imageRequest req;
  req.NormalizedURL = server.url(path);
  req.Placeholder = placeholder.empty() ? req.NormalizedURL : placeholder;
  return req;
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
  testnet::ScopedNoProxy noProxy_;
  TestServer server_{shortKeepAlive()};
  testfiles::TempDir cache_;
};

TEST_F(DownloadImagesTest, NothingToDoGivesEmptyMaps) {
  DownloadOutcome out = downloadImages({}, cache_.str(), 4, 3);
  EXPECT_TRUE(out.results.empty());
  EXPECT_TRUE(out.failures.empty());
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(DownloadImagesTest, EachAddressEndsInExactlyOneMap) {
  server_.route("/ok1.png", pngReply());
  server_.route("/ok2.png", pngReply());
  server_.route("/missing.png", testnet::statusReply(404));
  const std::vector<imageRequest> reqs = {requestFor(server_, "/ok1.png"),
                                          requestFor(server_, "/missing.png"),
                                          requestFor(server_, "/ok2.png")};
  DownloadOutcome out = downloadImages(reqs, cache_.str(), 2, 1);

  ASSERT_EQ(out.results.size(), 2u);
  ASSERT_EQ(out.failures.size(), 1u);
  for (const char* ok : {"/ok1.png", "/ok2.png"}) {
    auto it = out.results.find(server_.url(ok));
    ASSERT_NE(it, out.results.end()) << ok;
    EXPECT_TRUE(std::filesystem::is_regular_file(it->second)) << it->second;
    EXPECT_EQ(std::filesystem::file_size(it->second), pngBody().size());
  }
  EXPECT_EQ(out.failures.count(server_.url("/missing.png")), 1u);
}

TEST_F(DownloadImagesTest, DuplicateAddressesAreFetchedOnce) {
  server_.route("/same.png", pngReply());
  const std::vector<imageRequest> reqs = {requestFor(server_, "/same.png", "link one"),
                                          requestFor(server_, "/same.png", "link two")};
  DownloadOutcome out = downloadImages(reqs, cache_.str(), 4, 1);
  EXPECT_EQ(server_.requestCount("/same.png"), 1u);
  ASSERT_EQ(out.results.size(), 1u);
  EXPECT_EQ(out.results.begin()->first, server_.url("/same.png"));
  EXPECT_TRUE(out.failures.empty());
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
  DownloadOutcome out = downloadImages({requestFor(server_, "/flaky.png")}, cache_.str(), 1, 3);
  EXPECT_EQ(server_.requestCount("/flaky.png"), 3u);
  EXPECT_EQ(out.results.count(server_.url("/flaky.png")), 1u);
  EXPECT_TRUE(out.failures.empty());
}

TEST_F(DownloadImagesTest, GivesUpWithTheLastAttemptsError) {
  server_.route("/flaky.png", failTwiceThenServe());
  DownloadOutcome out = downloadImages({requestFor(server_, "/flaky.png")}, cache_.str(), 1, 2);
  EXPECT_EQ(server_.requestCount("/flaky.png"), 2u);
  EXPECT_TRUE(out.results.empty());
  auto it = out.failures.find(server_.url("/flaky.png"));
  ASSERT_NE(it, out.failures.end());
  EXPECT_EQ(it->second.root().message(), "unexpected status 503") << it->second.message();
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
    DownloadOutcome out = downloadImages({requestFor(server_, path)}, cache_.str(), 3, c.retry);
    EXPECT_EQ(server_.requestCount(path), c.attempts) << "retry " << c.retry;
    EXPECT_EQ(out.failures.size(), 1u);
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
    DownloadOutcome out = downloadImages(reqs, cache_.str(), threads, 1);
    EXPECT_EQ(out.results.size(), 4u) << "threads " << threads;
    EXPECT_EQ(server_.maxConcurrency(), 1u) << "threads " << threads;
  }
}

TEST_F(DownloadImagesTest, SurplusWorkersEndWithoutWork) {
  server_.route("/a.png", pngReply());
  server_.route("/b.png", pngReply());
  DownloadOutcome out = downloadImages(
      {requestFor(server_, "/a.png"), requestFor(server_, "/b.png")}, cache_.str(), 16, 2);
  EXPECT_EQ(out.results.size(), 2u);
  EXPECT_TRUE(out.failures.empty());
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
  DownloadOutcome out = downloadImages(reqs, cache_.str(), workers, 1);
  EXPECT_EQ(out.results.size(), 12u);
  EXPECT_EQ(server_.maxConcurrency(), workers);
}

TEST_F(DownloadImagesTest, ProgressHookSeesEveryAddressOnce) {
  server_.route("/p1.png", pngReply());
  server_.route("/p2.png", pngReply());
  server_.route("/gone.png", testnet::statusReply(404));
  std::vector<DownloadProgress> seen;  // the hook is never called concurrently
  DownloadOutcome out = downloadImages(
      {requestFor(server_, "/p1.png"), requestFor(server_, "/gone.png"),
       requestFor(server_, "/p2.png"), requestFor(server_, "/p1.png", "again")},
      cache_.str(), 3, 1, [&seen](const DownloadProgress& p) { seen.push_back(p); });

  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].total, 3u);
    EXPECT_EQ(seen[i].succeeded + seen[i].failed, i + 1);
  }
  EXPECT_EQ(seen.back().succeeded, 2u);
  EXPECT_EQ(seen.back().failed, 1u);
  EXPECT_EQ(seen.back().bytes, 2 * pngBody().size());
  EXPECT_EQ(out.results.size(), 2u);
}

// A picture in the cache is answered on the calling thread: a document whose
// pictures are all cached starts no worker, and one with a mix downloads only
// the rest.
TEST_F(DownloadImagesTest, CachedPicturesAreAnsweredWithoutAWorker) {
  server_.route("/cached.png", pngReply());
  server_.route("/fresh.png", pngReply());
  const imageRequest cached = requestFor(server_, "/cached.png");
  const imageRequest fresh = requestFor(server_, "/fresh.png");
  DownloadOutcome first = downloadImages({cached}, cache_.str(), 4, 1);
  ASSERT_EQ(first.results.size(), 1u);
  ASSERT_EQ(server_.requestCount(), 1u);
  const std::string cachedPath = first.results.at(cached.NormalizedURL);

  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> hookThreads;
  DownloadOutcome warm = downloadImages({cached, cached}, cache_.str(), 4, 1,
                                        [&](const DownloadProgress&) {
                                          hookThreads.push_back(std::this_thread::get_id());
                                        });
  EXPECT_EQ(warm.results, (PathMap{{cached.NormalizedURL, cachedPath}}));
  EXPECT_TRUE(warm.failures.empty());
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_EQ(hookThreads, std::vector<std::thread::id>{caller});

  hookThreads.clear();
  DownloadOutcome mixed = downloadImages({fresh, cached}, cache_.str(), 4, 1,
                                         [&](const DownloadProgress&) {
                                           hookThreads.push_back(std::this_thread::get_id());
                                         });
  EXPECT_EQ(mixed.results.size(), 2u);
  EXPECT_EQ(mixed.results.at(cached.NormalizedURL), cachedPath);
  EXPECT_EQ(server_.requestCount(), 2u);
  EXPECT_EQ(server_.requestCount("/fresh.png"), 1u);
  ASSERT_EQ(hookThreads.size(), 2u);
  EXPECT_EQ(hookThreads[0], caller);  // the cached one, before any worker
  EXPECT_NE(hookThreads[1], caller);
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
      DownloadOutcome out = downloadImages(reqs, cache_.str(), 99, 2,
                                           [&](const DownloadProgress&) {
                                             workerThreads.insert(std::this_thread::get_id());
                                           },
                                           &pool);
      EXPECT_EQ(out.results.size(), 4u) << "document " << document;
      ASSERT_EQ(out.failures.size(), 1u) << "document " << document;
      EXPECT_EQ(out.failures.begin()->second.root().message(), "unexpected status 404");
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
  Settings settings;
  settings.multimediaHost = "127.0.0.1";
  settings.rkeyEndpoint = provider.url("/rkey");
  installSettings(settings);

  server_.route("/plain.png", pngReply());
  server_.route("/keyed.png", pngReply());
  imageRequest keyed = requestFor(server_, "/keyed.png?appid=1406");
  keyed.NeedsRKey = true;
  keyed.AppID = "1406";
  DownloadOutcome out = downloadImages({keyed, requestFor(server_, "/plain.png")}, cache_.str(), 2, 3);

  EXPECT_EQ(out.results.count(server_.url("/plain.png")), 1u);
  auto failed = out.failures.find(keyed.NormalizedURL);
  ASSERT_NE(failed, out.failures.end());
  EXPECT_EQ(failed->second.message(), "get rkey: rkey request status 500");
  EXPECT_EQ(provider.requestCount("/rkey"), 3u) << "every attempt asks the provider again";
  EXPECT_EQ(server_.requestCount("/keyed.png"), 0u);
}

}  // namespace
}  // namespace imgfill
