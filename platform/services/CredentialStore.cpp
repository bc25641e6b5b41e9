#include "services/CredentialStore.h"

#include <sodium.h>
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "services/AtomicFile.h"

namespace services {
namespace {

constexpr std::string_view kMagic = "FGCS1";  // file format tag, bumped if the layout changes
// The store holds a password and a token or two, a few hundred bytes sealed; a
// megabyte leaves room for many more, while a stray large file in its place is
// refused rather than read whole. A key file is read up to a little past its size.
constexpr std::size_t kMaxSealedBytes = 1 << 20;
constexpr std::size_t kMaxKeyFileBytes = 4096;

// Key bytes that are wiped when they go out of scope.
class SecretKey {
 public:
  SecretKey() = default;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
};

// Text that is wiped when it goes out of scope.
struct WipedString {
  std::string text;
  WipedString() = default;
  explicit WipedString(std::string t) : text(std::move(t)) {}
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  ~WipedString() { sodium_memzero(text.data(), text.size()); }
};

bool EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

using Secrets = std::map<std::string, std::string, std::less<>>;

void WipeSecrets(Secrets& secrets) {
  for (auto& [name, secret] : secrets) sodium_memzero(secret.data(), secret.size());
  secrets.clear();
}

}  // namespace

struct CredentialStore::Opened {
  std::shared_ptr<SecretKey> key;
  Secrets secrets;
  bool damaged = false;  // the data file exists but does not open
  Opened() = default;
  Opened(Opened&&) = default;
  ~Opened() { WipeSecrets(secrets); }
};

CredentialStore::CredentialStore(std::filesystem::path dataFile, std::filesystem::path keyFile)
    : dataFile_(std::move(dataFile)), keyFile_(std::move(keyFile)) {}

CredentialStore CredentialStore::InFolder(const std::filesystem::path& dataFolder) {
  return CredentialStore(dataFolder / "credentials.sealed", dataFolder / "credentials.key");
}

std::optional<CredentialStore::Opened> CredentialStore::Open(bool createKey) const {
  lastError_.reset();
  if (!EnsureSodium()) {
    lastError_ = "the cryptography library could not be initialised";
    return std::nullopt;
  }
  Opened opened;
  std::string error;
  WipedString keyText;
  detail::ReadProblem keyProblem = detail::ReadProblem::None;
  if (auto text = detail::ReadWholeFile(keyFile_, kMaxKeyFileBytes, error, &keyProblem)) {
    keyText.text = std::move(*text);
  } else if (keyProblem == detail::ReadProblem::TooLarge) {
    lastError_ = "credential key file " + keyFile_.string() + " has the wrong size";
    return std::nullopt;
  } else if (!error.empty()) {
    lastError_ = error;
    return std::nullopt;
  } else if (!createKey) {
    // Without a key nothing can be read; a sealed file left without its key is reported.
    std::string ignored;
    if (detail::ReadWholeFile(dataFile_, kMaxSealedBytes, ignored) || !ignored.empty())
      lastError_ = "credential key file " + keyFile_.string() + " is missing; stored secrets cannot be read";
    return opened;
  } else {
    opened.key = std::make_shared<SecretKey>();
    randombytes_buf(opened.key->bytes.data(), opened.key->bytes.size());
    const std::string_view fresh(reinterpret_cast<const char*>(opened.key->bytes.data()), opened.key->bytes.size());
    if (detail::CreateFileExclusively(keyFile_, fresh, 0600, error)) return opened;  // new key: nothing sealed with it
    if (!error.empty()) {
      lastError_ = error;
      return std::nullopt;
    }
    return Open(false);  // another instance made the key first: use that one
  }
  if (keyText.text.size() != crypto_secretbox_KEYBYTES) {
    lastError_ = "credential key file " + keyFile_.string() + " has the wrong size";
    return std::nullopt;
  }
  opened.key = std::make_shared<SecretKey>();
  std::copy(keyText.text.begin(), keyText.text.end(), opened.key->bytes.begin());

  // A record that does not open stays unreadable for good; it is reported, and
  // the next Set replaces it rather than leaving the player unable to store anything.
  const auto damaged = [&](std::string why) {
    lastError_ = "credential file " + dataFile_.string() + " " + why;
    opened.damaged = true;
    return std::move(opened);
  };
  detail::ReadProblem sealedProblem = detail::ReadProblem::None;
  const auto sealed = detail::ReadWholeFile(dataFile_, kMaxSealedBytes, error, &sealedProblem);
  if (!sealed) {
    if (sealedProblem == detail::ReadProblem::TooLarge)
      return damaged("is larger than the " + std::to_string(kMaxSealedBytes) + " bytes a credential file may hold");
    if (!error.empty()) {
      lastError_ = error;
      return std::nullopt;
    }
    return opened;  // nothing stored yet
  }
  const size_t header = kMagic.size() + crypto_secretbox_NONCEBYTES;
  if (sealed->size() < header + crypto_secretbox_MACBYTES || sealed->compare(0, kMagic.size(), kMagic) != 0)
    return damaged("is damaged");
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed->data() + kMagic.size());
  const auto* cipher = reinterpret_cast<const unsigned char*>(sealed->data() + header);
  const size_t cipherSize = sealed->size() - header;
  WipedString plain(std::string(cipherSize - crypto_secretbox_MACBYTES, '\0'));
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.text.data()), cipher, cipherSize, nonce,
                                 opened.key->bytes.data()) != 0)
    return damaged("does not open with its key (damaged or replaced)");
  auto json = nlohmann::json::parse(plain.text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return damaged("holds no valid record");
  for (auto& [name, value] : json.items())
    if (value.is_string()) opened.secrets.emplace(name, value.get<std::string>());
  for (auto& [name, value] : json.items())
    if (value.is_string()) sodium_memzero(value.get_ref<std::string&>().data(), value.get_ref<std::string&>().size());
  return opened;
}

bool CredentialStore::Write(const Opened& opened) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [name, secret] : opened.secrets) json[name] = secret;
  WipedString plain(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  for (auto& [name, value] : json.items())
    sodium_memzero(value.get_ref<std::string&>().data(), value.get_ref<std::string&>().size());

  const std::size_t size = kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.text.size();
  // A store that its next read would refuse as too large is not written: the old one stays.
  if (size > kMaxSealedBytes) {
    lastError_ = "the credentials would take more than the " + std::to_string(kMaxSealedBytes) +
                 " bytes a credential file may hold; nothing was stored";
    return false;
  }
  std::string sealed(kMagic);
  sealed.resize(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.text.size());
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kMagic.size());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.text.data()),
                        plain.text.size(), nonce, opened.key->bytes.data());
  lastError_ = detail::WriteFileAtomically(dataFile_, sealed, 0600);
  return !lastError_;
}

std::optional<std::string> CredentialStore::Get(std::string_view name) const {
  auto opened = Open(false);
  if (!opened) return std::nullopt;
  const auto it = opened->secrets.find(name);
  if (it == opened->secrets.end()) return std::nullopt;
  return it->second;
}

bool CredentialStore::Set(std::string_view name, std::string_view secret) {
  auto opened = Open(true);
  if (!opened || !opened->key) {
    if (!lastError_) lastError_ = "credential key file " + keyFile_.string() + " could not be created";
    return false;
  }
  auto it = opened->secrets.find(name);
  if (it != opened->secrets.end()) sodium_memzero(it->second.data(), it->second.size());
  opened->secrets.insert_or_assign(std::string(name), std::string(secret));
  return Write(*opened);
}

bool CredentialStore::Remove(std::string_view name) {
  auto opened = Open(false);
  if (!opened) return false;
  if (!opened->key || opened->damaged) return true;  // nothing readable is stored
  auto it = opened->secrets.find(name);
  if (it == opened->secrets.end()) return true;
  sodium_memzero(it->second.data(), it->second.size());
  opened->secrets.erase(it);
  return Write(*opened);
}

}  // namespace services
