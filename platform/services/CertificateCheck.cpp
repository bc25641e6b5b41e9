#include "services/CertificateCheck.h"

namespace services {
namespace {

// The one process-wide check; read and written on the main thread only.
CertificateValidationCallback& InstalledCallback() {
  static CertificateValidationCallback callback;
  return callback;
}

}  // namespace

std::string ToString(CertificatePolicyErrors errors) {
  if (errors == CertificatePolicyErrors::None) return "None";
  std::string text;
  const auto add = [&](CertificatePolicyErrors flag, std::string_view name) {
    if (!HasAny(errors, flag)) return;
    if (!text.empty()) text += '|';
    text += name;
  };
  add(CertificatePolicyErrors::RemoteCertificateNotAvailable, "RemoteCertificateNotAvailable");
  add(CertificatePolicyErrors::RemoteCertificateNameMismatch, "RemoteCertificateNameMismatch");
  add(CertificatePolicyErrors::RemoteCertificateChainErrors, "RemoteCertificateChainErrors");
  return text;
}

void SetCertificateValidationCallback(CertificateValidationCallback callback) {
  InstalledCallback() = std::move(callback);
}

void ResetCertificateValidationCallback() { InstalledCallback() = nullptr; }

bool RunCertificateValidation(const CertificateCheckSender& sender, CertificatePolicyErrors errors) {
  // Copied so that a callback which replaces itself does not destroy the running function.
  const CertificateValidationCallback callback = InstalledCallback();
  if (!callback) return errors == CertificatePolicyErrors::None;
  return callback(sender, errors);
}

}  // namespace services
