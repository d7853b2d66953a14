// A real HTTPS key provider on 127.0.0.1 for the key tests, with the
// certificate of a test CA that the client trusts through SSL_CERT_FILE.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/net/scoped_env.h"
#include "support/net/test_ca.h"
#include "support/net/test_server.h"

namespace imgfill {

class ProviderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new testnet::TestCA();
    cert_ = new testnet::ServerCertificate(ca_->issueServerCertificate());
  }
  static void TearDownTestSuite() {
    delete cert_;
    delete ca_;
    cert_ = nullptr;
    ca_ = nullptr;
  }

  ProviderTest()
      : trustTestCA_("SSL_CERT_FILE", ca_->caFile().string()),
        noCertDir_("SSL_CERT_DIR", std::nullopt),
        provider_(*cert_, shortKeepAlive()),
        endpoint_(provider_.url("/rkey")) {}

  // Idle connections close soon, so that stopping the server at the end of
  // each test does not wait long for them.
  static testnet::TestServerOptions shortKeepAlive() {
    testnet::TestServerOptions o;
    o.keepAliveSeconds = 1;
    return o;
  }

  // The provider answers every request with `body`, status 200.
  void serve(std::string body) {
    provider_.route("/rkey", testnet::okReply(std::move(body), "application/json"));
  }

  static inline testnet::TestCA* ca_ = nullptr;
  static inline testnet::ServerCertificate* cert_ = nullptr;

  testnet::ScopedNoProxy noProxy_;
  testnet::ScopedEnv trustTestCA_;
  testnet::ScopedEnv noCertDir_;
  testnet::TestServer provider_;
  const std::string endpoint_;  // where the provider answers
};

}  // namespace imgfill
