#pragma once
// The server-certificate check of every HTTPS request of the game.
#include "services/CertificateCheck.h"

namespace startup {

// The platform's standard validation has already checked the server's chain
// and host name; the certificate is accepted only when it found no policy error
// at all.
bool MyRemoteCertificateValidationCallback(const services::CertificateCheckSender& sender,
                                           services::CertificatePolicyErrors sslPolicyErrors);

// Makes it the process-wide check.
void InstallCertificateCheck();

}  // namespace startup
