// The time of one password check on one thread, the way the site hashes (its kept memory
// warmed up first), and the logins per second the cores could give at that pace; beside it
// libsodium's time for the same check.
//
//   gamesite_hash_bench [--checks N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sodium.h>

#include "gamesite/Passwords.h"

int main(int argc, char** argv) {
  int checks = 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--checks") == 0) checks = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string hash = gamesite::Passwords::Hash("bench password");
  gamesite::Passwords::Verify(hash, "bench password");  // maps this thread's memory once
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < checks; ++i) gamesite::Passwords::Verify(hash, "bench password");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double one = seconds / checks;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("one hash check: %.1f ms on one thread\n", one * 1000);
  std::printf("cores: %u\n", cores);
  std::printf("cores / one hash time: %.1f logins/s\n", cores / one);

  // For comparison: libsodium's own check of the same hash, which maps its memory anew each time.
  if (sodium_init() < 0) return 0;
  start = std::chrono::steady_clock::now();
  int matched = 0;
  for (int i = 0; i < checks; ++i) {
    matched += crypto_pwhash_str_verify(hash.c_str(), "bench password", 14) == 0;
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("libsodium's check of the same hash: %.1f ms on one thread (%d of %d matched)\n",
              seconds / checks * 1000, matched, checks);
  return 0;
}
