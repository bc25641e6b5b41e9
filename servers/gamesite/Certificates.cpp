/*
 * Keeps a local certificate authority and a server certificate on disk, reusing them while they
 * pass the checks and making them anew otherwise. The readers return null for a file that is
 * missing or cannot be parsed, and the caller treats both as a reason to make a new one. The
 * authority is settled first because its key signs the server certificate, so a new authority
 * always brings a new server certificate. Files are replaced by rename, and failures to make or
 * write them surface as std::runtime_error.
 */
#include "gamesite/Certificates.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace gamesite {

namespace {

namespace fs = std::filesystem;

// Turns an OpenSSL free function into a stateless deleter, so the objects are released on every
// path, including when Fail throws.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

constexpr long kCaDays = 3650;
constexpr long kServerDays = 365;
// A server certificate lasts 365 days, so it is replaced by the first call made after about day
// 335.
constexpr long kRenewBeforeDays = 30;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Writes the file in one piece: a temporary beside it, then a rename, so a crash never
// leaves half a key behind. `mode` applies from the first byte on.
void WriteFileAtomically(const fs::path& path, const std::string& data, mode_t mode) {
  // The temporary sits in the same directory, for example "server.key.tmp" for "server.key",
  // because a rename cannot cross file systems.
  fs::path temp = path;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot write " + temp.string() + ": " + std::strerror(errno));
  // The mode given to open is cut by the umask and ignored when a temporary from an earlier run
  // still exists, so it is set again before any data is written.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < data.size()) {
    // A write may take only part of the data, so the loop goes on from `done`. An interrupted call
    // is retried; a result of 0 counts as failure, which keeps the loop from spinning.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // The close comes first in the expression so that it also runs after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  // On failure the previous file at `path` is left as it was and only the temporary is removed.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    Fail("cannot write " + path.string());
  }
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO and are not NUL-terminated, so they are copied by size while it is
  // still alive.
  return std::string(data, static_cast<std::size_t>(size));
}

void WriteKey(const fs::path& path, EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
    Fail("cannot encode a private key");
  }
  // The key is encoded without a passphrase, so the file mode alone keeps other users from reading
  // it.
  WriteFileAtomically(path, BioText(bio.get()), 0600);
}

void WriteCertificate(const fs::path& path, X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_X509(bio.get(), cert)) Fail("cannot encode a certificate");
  WriteFileAtomically(path, BioText(bio.get()), 0644);
}

KeyPtr ReadKey(const fs::path& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) return nullptr;
  return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

CertPtr ReadCertificate(const fs::path& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) return nullptr;
  return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) Fail("cannot make a key pair");
  return key;
}

// `value` is in OpenSSL's configuration syntax. Values such as "hash" and "keyid" are computed
// from the certificates in the context, so the subject's public key must be set before this is
// called.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) Fail(std::string("cannot make certificate extension ") + OBJ_nid2sn(nid));
  // This adds a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `subjectKey` named `commonName`; self-signed when `issuer` is null.
CertPtr NewCertificate(const char* commonName, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey, long days) {
  CertPtr cert(X509_new());
  if (!cert) Fail("out of memory");
  // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
  X509_set_version(cert.get(), 2);

  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) Fail("no randomness for a serial number");
  serial[0] &= 0x7F;  // serial numbers are positive
  std::unique_ptr<BIGNUM, Deleter<BN_free>> bn(BN_bin2bn(serial, sizeof serial, nullptr));
  BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()));

  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60);  // tolerate clocks a bit behind
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 60 * 60);
  X509_set_pubkey(cert.get(), subjectKey);

  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("gamesite"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A self-signed certificate is its own issuer, so its subject name has to be complete before it
  // is copied as the issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  if (!issuer) {
    // With pathlen:0 the authority can sign server certificates but no further authorities.
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // The masks allow all of 127.x.x.x but just the single address ::1. A name added to the server
    // certificate below must fit in here too, or clients that check constraints will reject it.
    AddExtension(cert.get(), signer, NID_name_constraints,
                 "critical,permitted;DNS:localhost,permitted;IP:127.0.0.0/255.0.0.0,"
                 "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // Clients match the host they connect to against this list, so each loopback form needs its
    // own entry.
    AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  // Signing comes last because the signature covers everything set above.
  if (!X509_sign(cert.get(), issuerKey, EVP_sha256())) Fail("cannot sign a certificate");
  return cert;
}

// True when the certificate ends later than `days` from now. The comparison yields 0 for a date it
// cannot read, which counts as not valid.
bool ValidFor(X509* cert, long days) {
  time_t when = time(nullptr) + days * 24 * 60 * 60;
  return X509_cmp_time(X509_get0_notAfter(cert), &when) > 0;
}

// Private keys must stay readable by the owner alone, also after someone copied them about.
void KeepOwnerOnly(const fs::path& path, Log& log) {
  struct stat st {};
  // The mask picks the group and other bits: 0640 leaves 040 and is reset, 0600 leaves 0 and is
  // not touched.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    ::chmod(path.c_str(), 0600);
    log.Warning("made " + path.filename().string() + " readable by its owner only");
  }
}

}  // namespace

CertificateFiles EnsureCertificates(const fs::path& dir, Log& log) {
  CertificateFiles files{dir / "ca.crt", dir / "ca.key", dir / "server.crt", dir / "server.key"};

  KeyPtr caKey = ReadKey(files.caKey);
  CertPtr caCert = ReadCertificate(files.caCertificate);
  // Key and certificate are written one after the other, so a crash in between can leave a pair
  // that does not match; the key check catches that. Asking for 365 days left keeps a new server
  // certificate from outliving its authority.
  bool caUsable =
      caKey && caCert && X509_check_private_key(caCert.get(), caKey.get()) == 1 && ValidFor(caCert.get(), kServerDays);
  // `caUsable` stays false after this block, which forces a new server certificate further down.
  if (!caUsable) {
    caKey = NewKey();
    caCert = NewCertificate("gamesite local CA", caKey.get(), nullptr, caKey.get(), kCaDays);
    WriteKey(files.caKey, caKey.get());
    WriteCertificate(files.caCertificate, caCert.get());
    log.Info("made a new local certificate authority");
  }
  KeepOwnerOnly(files.caKey, log);

  KeyPtr serverKey = ReadKey(files.serverKey);
  CertPtr serverCert = ReadCertificate(files.serverCertificate);
  // X509_verify checks the signature alone, so the dates and the address need their own tests. The
  // null checks come first because the later calls use both objects.
  bool serverUsable = caUsable && serverKey && serverCert &&
                      X509_check_private_key(serverCert.get(), serverKey.get()) == 1 &&
                      X509_verify(serverCert.get(), X509_get0_pubkey(caCert.get())) == 1 &&
                      ValidFor(serverCert.get(), kRenewBeforeDays) &&
                      X509_check_ip_asc(serverCert.get(), "::1", 0) == 1;  // older ones lack it
  if (!serverUsable) {
    serverKey = NewKey();
    serverCert = NewCertificate("localhost", serverKey.get(), caCert.get(), caKey.get(), kServerDays);
    WriteKey(files.serverKey, serverKey.get());
    WriteCertificate(files.serverCertificate, serverCert.get());
    log.Info("issued a new server certificate for 127.0.0.1, ::1 and localhost");
  }
  // Runs for reused keys as well, whose mode may have changed since they were written.
  KeepOwnerOnly(files.serverKey, log);
  return files;
}

}  // namespace gamesite
