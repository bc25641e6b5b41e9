#pragma once
// The protected credential store: named secrets (the game keeps its "password"
// here) encrypted at rest with libsodium's secretbox. The key lives in its own
// owner-only file, created on first use; the data file holds one sealed record
// with a fresh random nonce per write and is replaced atomically. Nothing here
// logs, and no error text carries a secret.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace services {

class CredentialStore {
 public:
  // `dataFile` holds the sealed secrets, `keyFile` the key (mode 0600).
  CredentialStore(std::filesystem::path dataFile, std::filesystem::path keyFile);
  // The usual place in a data folder: "credentials.sealed" and "credentials.key".
  static CredentialStore InFolder(const std::filesystem::path& dataFolder);

  // The secret stored under `name`, or nothing when it is absent or the store
  // cannot be opened (wrong key, damaged file; LastError() says which).
  std::optional<std::string> Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }
  // False when the store could not be written; the previous content then stays.
  bool Set(std::string_view name, std::string_view secret);
  bool Remove(std::string_view name);

  const std::optional<std::string>& LastError() const { return lastError_; }

 private:
  struct Opened;
  std::optional<Opened> Open(bool createKey) const;
  bool Write(const Opened& opened);

  std::filesystem::path dataFile_;
  std::filesystem::path keyFile_;
  mutable std::optional<std::string> lastError_;
};

}  // namespace services
