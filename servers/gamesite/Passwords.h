#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace gamesite {

// Argon2id password hashes in the standard encoded form ("$argon2id$v=19$m=...,t=...,p=1$
// salt$hash", as libsodium writes and reads them), at libsodium's interactive limits. Both
// calls take tens of milliseconds and 64 MiB on purpose, so the server runs them on a pool
// off its I/O threads; each thread keeps its 64 MiB for its next hash until it lets go.
class Passwords {
 public:
  // Throws std::runtime_error when libsodium cannot start or memory runs out.
  static std::string Hash(std::string_view password);
  static bool Verify(const std::string& hash, std::string_view password);
  // A well-formed hash that no password matches, made without hashing: checking an
  // unknown name against it costs what checking a real account costs.
  static std::string Unmatchable();

  // Gives back the memory this thread keeps for its next hash.
  static void ReleaseMemory();
  // The memory all threads of the process keep for their next hashes.
  static std::size_t KeptBytes();
  // What one hash at the site's limits takes, and so what one hashing thread may keep.
  static std::size_t BytesPerHash();
};

}  // namespace gamesite
