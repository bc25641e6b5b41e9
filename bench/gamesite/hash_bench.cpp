// The time of one password check on one thread, the way the site hashes (its kept memory
// warmed up first), and the logins per second the cores could give at that pace.
//
//   gamesite_hash_bench [--checks N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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
  return 0;
}
