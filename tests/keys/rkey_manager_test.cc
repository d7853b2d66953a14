/*
 * Drives rkeyManager against a local HTTPS provider and a clock that moves only when a test sets
 * it. A test sets the reply, calls Get, and judges the manager by the returned key or error and by
 * the number of requests the provider saw. Table tests build a new manager for each row, so that
 * no cached pair answers for the next one; the others use the fixture's manager_. Expiry times are
 * absolute and count from startSeconds, as the clock does.
 */
#include "keys/rkey_manager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "keys/provider_fixture.h"

namespace imgfill {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using timePoint = std::chrono::system_clock::time_point;

constexpr std::int64_t startSeconds = 1'700'000'000;

// A clock the test moves by hand; read by the manager under its lock.
class ManualClock {
 public:
  timePoint now() const { return timePoint(std::chrono::nanoseconds(ns_.load())); }
  // Counts from startSeconds, not from the present reading, so a smaller value moves the clock
  // back.
  void set(std::chrono::nanoseconds sinceStart) {
    ns_ = (std::chrono::seconds(startSeconds) + sinceStart).count();
  }
  rkeyManager::clockFunction function() {
    // The lambda keeps a pointer to this clock, so the clock must outlive each manager that was
    // given it.
    return [this] { return now(); };
  }

 private:
  std::atomic<std::int64_t> ns_{std::chrono::nanoseconds(std::chrono::seconds(startSeconds)).count()};
};

// The fragments go into the JSON unescaped, so they must not contain quotes or backslashes. An
// empty one is sent as an empty string, not left out.
std::string keyPair(const std::string& privateFragment, const std::string& groupFragment,
                    std::int64_t expiredTime = 0) {
  return R"({"private_rkey":")" + privateFragment + R"(","group_rkey":")" + groupFragment +
         R"(","expired_time":)" + std::to_string(expiredTime) + "}";
}

class RKeyManagerTest : public ProviderTest {
 protected:
  // Declared before manager_, so it is built first and destroyed last.
  ManualClock clock_;
  rkeyManager manager_{endpoint_, clock_.function()};
};

TEST_F(RKeyManagerTest, SelectsTheKeyThatFitsTheAppID) {
  struct selectCase {
    std::string privateFragment, groupFragment, appid;
    bool ok;
    std::string expected;  // the key, or the error message
  };
  // 1407 takes the group key and falls back to the private one when there is no group key; the
  // other appids prefer the private key. A private "&" parses to an empty key, so 1406 then gets
  // the group key, and with no group key either the lookup fails.
  const selectCase cases[] = {
      {"P", "G", "1407", true, "G"},
      {"P", "G", "1406", true, "P"},
      {"P", "G", "", true, "P"},
      {"P", "", "1407", true, "P"},
      {"&rkey=P1&t=1", "rkey=G1", "1407", true, "G1"},
      {"&rkey=P1&t=1", "rkey=G1", "1406", true, "P1"},
      {"&", "G", "1406", true, "G"},
      {"&", "", "1407", false, "rkey not available"},
  };
  for (const selectCase& c : cases) {
    SCOPED_TRACE(c.privateFragment + " | " + c.groupFragment + " | " + c.appid);
    serve(keyPair(c.privateFragment, c.groupFragment));
    rkeyManager fresh(endpoint_, clock_.function());
    Result<std::string> key = fresh.Get(c.appid);
    ASSERT_EQ(static_cast<bool>(key), c.ok);
    EXPECT_EQ(c.ok ? *key : key.error().message(), c.expected);
  }
}

TEST_F(RKeyManagerTest, ExpiryDecidesWhenTheProviderIsAskedAgain) {
  struct expiryCase {
    const char* what;
    std::int64_t expiredTime;  // absolute, 0 for none
    std::chrono::seconds lifetime;
  };
  // The lifetime is what remains after the early cut-off: 3600 - 60 = 3540 seconds. For 30 ahead
  // and for the past the thirty-second floor applies.
  const expiryCase cases[] = {
      {"no expiry: five minutes", 0, 300s},
      {"an hour ahead: until sixty seconds before", startSeconds + 3600, 3540s},
      {"thirty seconds ahead: thirty seconds", startSeconds + 30, 30s},
      {"in the past: thirty seconds", startSeconds - 600, 30s},
  };
  for (const expiryCase& c : cases) {
    SCOPED_TRACE(c.what);
    serve(keyPair("P", "", c.expiredTime));
    // The provider is shared by all rows, while the counts below are meant per row.
    provider_.resetCounters();
    clock_.set(0s);
    rkeyManager fresh(endpoint_, clock_.function());
    ASSERT_TRUE(fresh.Get(""));
    EXPECT_EQ(provider_.requestCount(), 1u);

    // One nanosecond before the expiry and then the expiry itself pin the comparison: a key is
    // valid strictly before that instant.
    clock_.set(c.lifetime - 1ns);
    ASSERT_TRUE(fresh.Get(""));
    EXPECT_EQ(provider_.requestCount(), 1u) << "still valid just before the expiry";

    clock_.set(c.lifetime);
    ASSERT_TRUE(fresh.Get(""));
    EXPECT_EQ(provider_.requestCount(), 2u) << "expired at the instant itself";
  }
}

TEST_F(RKeyManagerTest, ProviderFailuresAreReported) {
  struct failureCase {
    const char* what;
    testnet::Reply reply;
    std::string message;
    bool prefixOnly;  // the message only starts with `message`
  };
  auto json = [](std::string body) { return testnet::okReply(std::move(body), "application/json"); };
  // The body is a good one, so only the status can be the reason for the failure: 200 is required,
  // not just any success code.
  testnet::Reply created = json(keyPair("P", "G"));
  created.status = 201;
  const failureCase cases[] = {
      {"server error", testnet::statusReply(500), "rkey request status 500", false},
      {"created, with a good body", created, "rkey request status 201", false},
      {"no content", testnet::statusReply(204), "rkey request status 204", false},
      {"not json", json("<html>oops</html>"), "decode rkey response: ", true},
      {"empty body", json(""), "decode rkey response: ", true},
      {"array", json("[]"), "decode rkey response: ", true},
      {"fractional expiry", json(R"({"private_rkey":"P","expired_time":1.5})"),
       "decode rkey response: ", true},
      {"missing private key", json(R"({"group_rkey":"G"})"),
       "parse private rkey: empty rkey string", false},
      {"blank private key", json(keyPair(" ", "G")), "parse private rkey: empty rkey string", false},
      {"private name without value", json(keyPair("rkey=", "G")),
       "parse private rkey: invalid rkey fragment: rkey=", false},
      {"group name without value", json(keyPair("P", "&rkey=")),
       "parse group rkey: invalid rkey fragment: &rkey=", false},
      // A valid object followed by two mebibytes of spaces: accepted before
      // the cap, as only the first value counts.
      {"endless body", json(keyPair("P", "G") + std::string(2 << 20, ' ')), "rkey response larger than 1 MiB",
       false},
  };
  for (const failureCase& c : cases) {
    SCOPED_TRACE(c.what);
    provider_.route("/rkey", c.reply);
    rkeyManager fresh(endpoint_, clock_.function());
    Result<std::string> key = fresh.Get("");
    ASSERT_FALSE(key) << *key;
    // For decode errors only the start is fixed, so the detail after it may change without
    // breaking the test.
    if (c.prefixOnly) {
      EXPECT_THAT(key.error().message(), StartsWith(c.message));
    } else {
      EXPECT_EQ(key.error().message(), c.message);
    }
  }
}

TEST_F(RKeyManagerTest, TrailingDataAfterTheObjectIsIgnored) {
  // The group key is left out as well, which is no error, unlike a missing private key.
  serve(R"({"private_rkey":"&rkey=P&x=1","expired_time":0} and then some)");
  Result<std::string> key = manager_.Get("");
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(*key, "P");
}

TEST_F(RKeyManagerTest, UnreachableProviderGivesTheClientsError) {
  // The manager already holds the endpoint, so its request goes to an address where nothing
  // answers and no status can come back.
  provider_.stop();  // nobody listens at the manager's endpoint any more
  Result<std::string> key = manager_.Get("");
  ASSERT_FALSE(key);
  EXPECT_FALSE(key.error().message().empty());
  EXPECT_THAT(key.error().message(), ::testing::Not(StartsWith("rkey request status")));
}

TEST_F(RKeyManagerTest, EmptyPrivateKeyIsAskedForAgainAtTheNextLookup) {
  // "&" is a valid fragment with an empty key, so the refresh itself succeeds and the error comes
  // from the selection. The clock stands still, yet the second Get asks again: an empty private
  // key does not count as cached, whatever its expiry.
  serve(keyPair("&", ""));
  EXPECT_EQ(manager_.Get("").error().message(), "rkey not available");
  EXPECT_EQ(manager_.Get("").error().message(), "rkey not available");
  EXPECT_EQ(provider_.requestCount(), 2u);
}

TEST_F(RKeyManagerTest, FailedRefreshKeepsThePreviousKeysAndExpiry) {
  // This pair is valid until 3540 seconds after the start, so 4000s below lies past it and 100s
  // lies within it.
  serve(keyPair("P1", "G1", startSeconds + 3600));
  ASSERT_EQ(manager_.Get("1407").value_or("?"), "G1");

  // Expired; the provider now answers with a good private and a bad group
  // fragment, so the refresh fails half-way.
  clock_.set(4000s);
  serve(keyPair("P2", "rkey="));
  Result<std::string> failed = manager_.Get("");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "parse group rkey: invalid rkey fragment: rkey=");
  provider_.route("/rkey", testnet::statusReply(500));
  // Expired keys are not handed out as a substitute when the refresh fails; the caller gets the
  // error.
  EXPECT_EQ(manager_.Get("").error().message(), "rkey request status 500");
  // One request for the first pair and one for each of the two failed refreshes.
  EXPECT_EQ(provider_.requestCount(), 3u);

  // Back inside the first validity period: the first pair is still there,
  // untouched, and is served without asking the provider.
  clock_.set(100s);
  EXPECT_EQ(manager_.Get("1407").value_or("?"), "G1");
  // P1 and not P2: the good private key of the half-failed refresh was not stored on its own.
  EXPECT_EQ(manager_.Get("1406").value_or("?"), "P1");
  EXPECT_EQ(provider_.requestCount(), 3u);
}

TEST_F(RKeyManagerTest, ConcurrentLookupsShareOneProviderRequest) {
  testnet::Reply slow = testnet::okReply(keyPair("P", "G"), "application/json");
  slow.delay = 200ms;  // every thread arrives while the one request runs
  provider_.route("/rkey", slow);

  constexpr int threads = 8;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<std::string> keys(threads);
  std::vector<std::thread> pool;
  std::atomic<int> ready{0};
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      // Each thread waits here until all eight have started, so that the lookups begin close
      // together and well within the 200ms reply.
      ++ready;
      while (ready.load() < threads) std::this_thread::yield();
      // Even threads ask for the group key and odd ones for the private key; a single reply has to
      // serve both kinds.
      Result<std::string> key = manager_.Get(i % 2 == 0 ? "1407" : "1406");
      keys[static_cast<std::size_t>(i)] = key ? *key : "error: " + key.error().message();
    });
  }
  // The joins must come before the checks, which read what the threads wrote.
  for (std::thread& t : pool) t.join();

  EXPECT_EQ(provider_.requestCount(), 1u);
  EXPECT_EQ(provider_.maxConcurrency(), 1u);
  for (int i = 0; i < threads; ++i) {
    EXPECT_EQ(keys[static_cast<std::size_t>(i)], i % 2 == 0 ? "G" : "P");
  }
}

}  // namespace
}  // namespace imgfill
