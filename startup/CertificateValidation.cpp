#include "startup/CertificateValidation.h"

namespace startup {

bool MyRemoteCertificateValidationCallback(const fg::services::CertificateCheckSender&,
                                           fg::services::CertificatePolicyErrors sslPolicyErrors) {
  return sslPolicyErrors == fg::services::CertificatePolicyErrors::None;
}

void InstallCertificateCheck() { fg::services::SetCertificateValidationCallback(&MyRemoteCertificateValidationCallback); }

}  // namespace startup
