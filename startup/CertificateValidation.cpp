/*
 * Turns a certificate check's error flags into yes or no by comparing them with None, so single
 * and combined errors are refused alike.
 */
#include "startup/CertificateValidation.h"

namespace startup {

bool MyRemoteCertificateValidationCallback(const services::CertificateCheckSender&,
                                           services::CertificatePolicyErrors sslPolicyErrors) {
  return sslPolicyErrors == services::CertificatePolicyErrors::None;
}

void InstallCertificateCheck() { services::SetCertificateValidationCallback(&MyRemoteCertificateValidationCallback); }

}  // namespace startup
