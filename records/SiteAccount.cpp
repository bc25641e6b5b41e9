/*
 * Reads the stored login, with the name from the preferences and the password from the credential
 * store, and encodes bytes as Base64 text.
 */
#include "records/SiteAccount.h"

#include "services/CredentialStore.h"
#include "services/Preferences.h"
#include "startup/StartupTexts.h"

namespace records {

// Gives an account only when both parts are there and not empty, so callers need not check the
// fields.
std::optional<SiteAccount> StoredAccount(const engine::Engine& engine) {
  const auto* preferences = engine.Service<services::Preferences>();
  const auto* credentials = engine.Service<services::CredentialStore>();
  if (!preferences || !credentials) return std::nullopt;
  auto name = preferences->GetString(startup::texts::kUsernameKey);
  if (!name || name->empty()) return std::nullopt;
  auto password = credentials->Get(startup::texts::kPasswordKey);
  if (!password || password->empty()) return std::nullopt;
  return SiteAccount{std::move(*name), std::move(*password)};
}

// Packs three bytes into 24 bits and writes them as four 6-bit characters, padding a short last
// group with '='. The single byte 0x4D becomes "TQ==".
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16 |
                            (i + 1 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0u) |
                            (i + 2 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 2]) : 0u);
    out += kTable[(n >> 18) & 63];
    out += kTable[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kTable[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kTable[n & 63] : '=';
  }
  return out;
}

}  // namespace records
