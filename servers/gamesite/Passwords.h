#pragma once
#include <string>
#include <string_view>

namespace gamesite {

// Argon2id password hashes in libsodium's self-describing text form, at libsodium's
// interactive limits or above. Both calls take tens of milliseconds and a good deal of
// memory on purpose, so the server runs them off its I/O threads.
class Passwords {
 public:
  // Throws std::runtime_error when libsodium cannot start or runs out of memory.
  static std::string Hash(std::string_view password);
  static bool Verify(const std::string& hash, std::string_view password);
};

}  // namespace gamesite
