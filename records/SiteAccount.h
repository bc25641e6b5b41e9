#pragma once
// The logged-in account as the site's player requests need it: the name kept
// in the preferences and the password kept in the credential store at login.
// Those requests (a played match's replay, the shop) carry both, over HTTPS.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace records {

struct SiteAccount {
  std::string name;
  std::string password;
};

// None when no one has logged in on this device (or the store cannot be read).
std::optional<SiteAccount> StoredAccount(const engine::Engine& engine);

std::string Base64(const std::vector<std::uint8_t>& bytes);

}  // namespace records
