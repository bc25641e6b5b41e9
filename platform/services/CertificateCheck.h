#pragma once
// The process-wide server-certificate check of every HTTPS request.
//
// libcurl always verifies the chain (against the system's CAs plus the extra
// CA file of HttpSettings) and the host name; that is never switched off. The
// callback installed here then sees the policy errors found and may refuse a
// certificate that passed, never accept one that failed:
//   - before each request is sent, with the errors of its connection (None,
//     since a connection with errors never gets that far); refusing fails the
//     request as a network error before any of it leaves the machine;
//   - when the TLS layer refused the server's certificate, with the errors
//     found, so that the check sees them too; the request fails either way.
// The callback runs on the thread that polls the HttpClient (the main thread).

#include <functional>
#include <string>
#include <string_view>

namespace services {

// Set of policy errors, with the meaning of the common platform flags.
enum class CertificatePolicyErrors : unsigned {
  None = 0,
  RemoteCertificateNotAvailable = 1,  // the server sent no certificate
  RemoteCertificateNameMismatch = 2,  // the certificate does not name the host
  RemoteCertificateChainErrors = 4,   // untrusted issuer, expired, revoked, unusable CA file...
};

constexpr CertificatePolicyErrors operator|(CertificatePolicyErrors a, CertificatePolicyErrors b) {
  return static_cast<CertificatePolicyErrors>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr CertificatePolicyErrors operator&(CertificatePolicyErrors a, CertificatePolicyErrors b) {
  return static_cast<CertificatePolicyErrors>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr bool HasAny(CertificatePolicyErrors set, CertificatePolicyErrors flags) {
  return (set & flags) != CertificatePolicyErrors::None;
}
std::string ToString(CertificatePolicyErrors errors);  // "None", "RemoteCertificateNameMismatch|..."

// Who is being checked: the request and the server it reached.
struct CertificateCheckSender {
  std::string url;
  std::string host;
  std::string peerAddress;  // the server's IP address, when connected
  int peerPort = 0;
  std::string detail;  // the TLS layer's own words when it refused, else empty
};

// Result true accepts the certificate.
using CertificateValidationCallback =
    std::function<bool(const CertificateCheckSender& sender, CertificatePolicyErrors errors)>;

// Installs the check for the whole process (empty: the standard verification alone decides).
void SetCertificateValidationCallback(CertificateValidationCallback callback);
void ResetCertificateValidationCallback();

// Runs the installed check; without one, accepts exactly when `errors` is None.
bool RunCertificateValidation(const CertificateCheckSender& sender, CertificatePolicyErrors errors);

}  // namespace services
