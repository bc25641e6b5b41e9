/*
 * Makes short-lived keys and X.509 certificates with OpenSSL and writes them as PEM files for TLS
 * tests. MakeParts builds both kinds: an authority signs itself, and a server certificate is
 * signed with its issuer's key. TestPki runs the whole sequence and keeps the paths: a server
 * certificate from the authority in caFile, one from a second authority, and one for another host
 * name.
 */
#include "services/testing/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace services::testing {
namespace {

// Turns a failed call into an exception, so the setup ends there with the name of the step.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The deleters let unique_ptr own OpenSSL and C handles, so they are also freed when Check throws.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
// unique_ptr skips its deleter for null, so fclose is not called after a failed fopen.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Builds an extension from OpenSSL's configuration text, such as "critical,CA:TRUE". The context
// names issuer and subject because the key identifiers are worked out from those certificates.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, at the end for -1, so ext still has to be freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

std::unique_ptr<std::FILE, FileClose> OpenForWrite(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileClose> f(std::fopen(file.c_str(), "wb"));
  Check(f != nullptr, "cannot write a PEM file");
  return f;
}

}  // namespace

struct TestCertificate::Parts {
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
  std::unique_ptr<X509, X509Free> cert;
  // This is a reference of its own, so the issuer's TestCertificate may be destroyed first.
  std::unique_ptr<X509, X509Free> issuerCert;  // empty for an authority
};

TestCertificate::TestCertificate(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
TestCertificate::TestCertificate(TestCertificate&&) noexcept = default;
TestCertificate& TestCertificate::operator=(TestCertificate&&) noexcept = default;
// Defaulted here, after Parts is complete, because unique_ptr needs the full type to delete it.
TestCertificate::~TestCertificate() = default;

static std::unique_ptr<TestCertificate::Parts> MakeParts(const std::string& commonName, X509* issuerCert,
                                                         EVP_PKEY* issuerKey, bool authority,
                                                         const std::vector<std::string>& altNames);

TestCertificate TestCertificate::MakeAuthority(const std::string& commonName) {
  return TestCertificate(MakeParts(commonName, nullptr, nullptr, true, {}));
}

TestCertificate TestCertificate::MakeServer(const std::string& commonName,
                                            const std::vector<std::string>& subjectAltNames,
                                            const TestCertificate& issuer) {
  auto parts = MakeParts(commonName, issuer.parts_->cert.get(), issuer.parts_->key.get(), false, subjectAltNames);
  // reset takes over a reference without adding one. Without the count going up first, two owners
  // would release the same reference.
  X509_up_ref(issuer.parts_->cert.get());
  parts->issuerCert.reset(issuer.parts_->cert.get());
  return TestCertificate(std::move(parts));
}

static std::unique_ptr<TestCertificate::Parts> MakeParts(const std::string& commonName, X509* issuerCert,
                                                         EVP_PKEY* issuerKey, bool authority,
                                                         const std::vector<std::string>& altNames) {
  auto parts = std::make_unique<TestCertificate::Parts>();
  parts->key.reset(EVP_EC_gen("P-256"));
  Check(parts->key != nullptr, "key");
  parts->cert.reset(X509_new());
  X509* cert = parts->cert.get();
  // Versions count from zero: 2 stands for X.509 v3, the version that has extensions.
  X509_set_version(cert, 2);
  std::uint64_t serial = 0;
  Check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "serial");
  // The shift clears the top bit, so the random serial stays below 2^63.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial >> 1);
  // Valid from an hour ago until a day ahead; the early start allows for clocks that differ a
  // little.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_set_pubkey(cert, parts->key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  // The first -1 has the length measured up to the NUL, the second appends the entry, and 0 starts
  // a new name component.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509* issuer = issuerCert ? issuerCert : cert;
  // The subject must be filled in before this copy, or a self-signed certificate would get an
  // empty issuer name.
  X509_set_issuer_name(cert, X509_get_subject_name(issuer));
  // The hash is taken from the public key set above. It comes before the authority identifier,
  // which for a self-signed certificate refers to this same one.
  AddExtension(cert, issuer, NID_subject_key_identifier, "hash");
  AddExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
  if (authority) {
    AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
    std::string alt;
    for (const auto& n : altNames) alt += (alt.empty() ? "" : ",") + n;
    if (!alt.empty()) AddExtension(cert, issuer, NID_subject_alt_name, alt);
  }
  // Signing comes last because the signature covers everything set before it. Without an issuer
  // key the certificate's own key signs.
  Check(X509_sign(cert, issuerKey ? issuerKey : parts->key.get(), EVP_sha256()) > 0, "sign");
  return parts;
}

void TestCertificate::WriteCertificate(const std::filesystem::path& file) const {
  auto f = OpenForWrite(file);
  Check(PEM_write_X509(f.get(), parts_->cert.get()) == 1, "write certificate");
  // The issuer follows the server's own certificate, the order a PEM chain file needs.
  if (parts_->issuerCert) Check(PEM_write_X509(f.get(), parts_->issuerCert.get()) == 1, "write issuer");
}

void TestCertificate::WriteKey(const std::filesystem::path& file) const {
  auto f = OpenForWrite(file);
  // With no cipher and no password the key is written unencrypted.
  Check(PEM_write_PrivateKey(f.get(), parts_->key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fg-test-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it gets a writable copy that ends in
  // NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Check(::mkdtemp(name.data()) != nullptr, "temporary folder");
  path_ = name.data();
}

TemporaryFolder::~TemporaryFolder() {
  // With an error_code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestPki::TestPki() {
  const auto ca = TestCertificate::MakeAuthority("fightgame test CA");
  const auto stranger = TestCertificate::MakeAuthority("stranger CA");
  caFile = folder / "ca.pem";
  ca.WriteCertificate(caFile);
  const std::vector<std::string> loopback = {"IP:127.0.0.1", "DNS:localhost"};
  const auto write = [&](const TestCertificate& c, const std::string& stem, std::filesystem::path& certFile,
                         std::filesystem::path& keyFile) {
    certFile = folder / (stem + ".pem");
    keyFile = folder / (stem + ".key");
    c.WriteCertificate(certFile);
    c.WriteKey(keyFile);
  };
  write(TestCertificate::MakeServer("127.0.0.1", loopback, ca), "server", serverCert, serverKey);
  // The names match those of the server certificate, so a client that loads only caFile has just
  // the issuer to object to.
  write(TestCertificate::MakeServer("127.0.0.1", loopback, stranger), "stranger", strangerCert, strangerKey);
  // Here the issuer is ca again, and only the host name differs from the loopback address.
  write(TestCertificate::MakeServer("other.example", {"DNS:other.example"}, ca), "other-host", otherHostCert,
        otherHostKey);
}

}  // namespace services::testing
