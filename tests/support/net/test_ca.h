// A private certificate authority for HTTPS tests: a CA certificate and
// server certificates signed by it, written as PEM files into a temporary
// folder that is removed with the object.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/files/temp_dir.h"
#include "support/net/scoped_env.h"

namespace imgfill::testnet {

struct ServerCertificate {
  std::filesystem::path certFile;  // PEM certificate
  std::filesystem::path keyFile;   // PEM private key, unencrypted
};

class TestCA {
 public:
  // Creates the CA key and certificate. Aborts the test binary on failure
  // (OpenSSL failing here means the test environment is broken).
  TestCA();
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  // The CA certificate to trust, e.g. as SSL_CERT_FILE.
  const std::filesystem::path& caFile() const { return caFile_; }

  // A folder holding the CA certificate under its subject-hash name, in the
  // layout OpenSSL expects of SSL_CERT_DIR.
  const std::filesystem::path& caDir() const { return caDir_; }

  // A certificate for "localhost", the address 127.0.0.1 and each of
  // `extraHostNames` (e.g. the host names a proxy maps to local servers).
  ServerCertificate issueServerCertificate(const std::vector<std::string>& extraHostNames = {});

 private:
  testfiles::TempDir dir_;
  std::filesystem::path caFile_;
  std::filesystem::path caDir_;
  void* caKey_ = nullptr;   // EVP_PKEY*
  void* caCert_ = nullptr;  // X509*
  int issued_ = 0;
};

// Points SSL_CERT_FILE at `ca` for this process and every process it starts,
// until the returned object goes: `auto trust = trustTestCA(ca);`
inline ScopedEnv trustTestCA(const TestCA& ca) {
  return ScopedEnv("SSL_CERT_FILE", ca.caFile().string());
}

}  // namespace imgfill::testnet
