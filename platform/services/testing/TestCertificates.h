#pragma once
// Certificates made on the spot for HTTPS tests, so that a test trusts its own
// local CA instead of switching verification off.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace services::testing {

class TestCertificate {
 public:
  // A self-signed certificate authority.
  static TestCertificate MakeAuthority(const std::string& commonName);
  // A server certificate for `subjectAltNames` ("IP:127.0.0.1", "DNS:localhost"), signed by `issuer`.
  static TestCertificate MakeServer(const std::string& commonName, const std::vector<std::string>& subjectAltNames,
                                    const TestCertificate& issuer);

  // Writes the certificate (and, for a server, its issuer after it) and the private key as PEM.
  void WriteCertificate(const std::filesystem::path& file) const;
  void WriteKey(const std::filesystem::path& file) const;

  TestCertificate(TestCertificate&&) noexcept;
  TestCertificate& operator=(TestCertificate&&) noexcept;
  ~TestCertificate();

  struct Parts;  // opaque: key and certificates

 private:
  explicit TestCertificate(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// A temporary folder removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The usual set: a trusted CA with a server certificate for 127.0.0.1 and
// localhost, a stranger CA with a server certificate for the same names, and a
// certificate of the trusted CA that names another host only.
struct TestPki {
  TemporaryFolder folder;
  std::filesystem::path caFile;
  std::filesystem::path serverCert, serverKey;        // trusted, right names
  std::filesystem::path strangerCert, strangerKey;    // unknown CA, right names
  std::filesystem::path otherHostCert, otherHostKey;  // trusted, names "other.example" only
  TestPki();
};

}  // namespace services::testing
