#pragma once
#include <filesystem>

#include "gamesite/Log.h"

namespace gamesite {

struct CertificateFiles {
  std::filesystem::path caCertificate;      // what clients trust (the "CA file")
  std::filesystem::path caKey;              // owner-only
  std::filesystem::path serverCertificate;  // for 127.0.0.1 and localhost
  std::filesystem::path serverKey;          // owner-only
};

// Makes sure `dir` holds a local certificate authority and a server certificate signed by
// it, and returns where they are. Made on the first start and reused afterwards; a server
// certificate close to its end, or not signed by the CA beside it, is issued anew. The CA
// is constrained to loopback names, so its key cannot vouch for any other host even if it
// leaked. Throws std::runtime_error when the files cannot be made.
CertificateFiles EnsureCertificates(const std::filesystem::path& dir, Log& log);

}  // namespace gamesite
