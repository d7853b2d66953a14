/*
 * Makes a throwaway certificate authority with OpenSSL and uses it to sign server certificates for
 * loopback tests. The constructor creates the CA key and a self-signed certificate, which it
 * writes both as a single file and into a hashed directory. issueServerCertificate() then signs a
 * new key pair with the CA objects kept since construction and hands back file paths. A failure
 * caught by check() aborts the process.
 */
#include "support/net/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace imgfill::testnet {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test CA: %s failed\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) die(what);
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// The issuer is passed so that an authority key identifier can be taken from its subject key
// identifier; for the CA, issuer and cert are the same object. The certificate must already hold
// its public key, which the "hash" value is computed from.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  check(X509_add_ext(cert, ext, -1) == 1, "X509_add_ext");
  // X509_add_ext() stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

X509* newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
  X509* cert = X509_new();
  check(cert != nullptr, "X509_new");
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
  X509_set_pubkey(cert, key);
  // This points into the certificate, so the entry is added in place and name must not be freed.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

void writeCert(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "open certificate file");
  check(PEM_write_X509(f, cert) == 1, "PEM_write_X509");
  std::fclose(f);
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "open key file");
  check(PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_PrivateKey");
  std::fclose(f);
}

}  // namespace

TestCA::TestCA() {
  caFile_ = dir_ / "ca.pem";

  EVP_PKEY* key = newKey();
  X509* cert = newCertificate(key, "imgfill test CA", 1);
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  // Needs the subject key identifier added just before, as this certificate is its own issuer.
  addExtension(cert, cert, NID_authority_key_identifier, "keyid:always");
  // The signature covers all fields and extensions, so it has to come last.
  check(X509_sign(cert, key, EVP_sha256()) > 0, "X509_sign (CA)");
  writeCert(caFile_, cert);
  caDir_ = dir_ / "certs";
  std::filesystem::create_directory(caDir_);
  char hashName[16];
  // OpenSSL looks up a CA directory by subject name hash: eight hex digits, then a counter. A hash
  // of 0x1a2b gives "00001a2b.0", which fits the buffer with its terminator.
  std::snprintf(hashName, sizeof hashName, "%08lx.0", X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, nullptr));
  writeCert(caDir_ / hashName, cert);
  // The object owns both from here on; the destructor frees them.
  caKey_ = key;
  caCert_ = cert;
}

TestCA::~TestCA() {
  X509_free(static_cast<X509*>(caCert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(caKey_));
}

ServerCertificate TestCA::issueServerCertificate(const std::vector<std::string>& extraHostNames) {
  auto* caCert = static_cast<X509*>(caCert_);
  auto* caKey = static_cast<EVP_PKEY*>(caKey_);
  // The counter keeps serials and file names apart: the first certificate gets serial 101 and
  // server1.pem, the second 102 and server2.pem.
  ++issued_;
  EVP_PKEY* key = newKey();
  X509* cert = newCertificate(key, "localhost", 100 + issued_);
  X509_set_issuer_name(cert, X509_get_subject_name(caCert));
  std::string names = "DNS:localhost,IP:127.0.0.1";
  for (const auto& host : extraHostNames) names += ",DNS:" + host;
  addExtension(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, caCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExtension(cert, caCert, NID_ext_key_usage, "serverAuth");
  addExtension(cert, caCert, NID_subject_alt_name, names);
  addExtension(cert, caCert, NID_subject_key_identifier, "hash");
  addExtension(cert, caCert, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, caKey, EVP_sha256()) > 0, "X509_sign (server)");

  ServerCertificate out;
  out.certFile = dir_ / ("server" + std::to_string(issued_) + ".pem");
  out.keyFile = dir_ / ("server" + std::to_string(issued_) + "-key.pem");
  writeCert(out.certFile, cert);
  writeKey(out.keyFile, key);
  // Both are on disk by now, and the caller receives only the paths.
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace imgfill::testnet
