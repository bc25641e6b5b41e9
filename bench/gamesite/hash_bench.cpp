// The site's password checks outside the site: one check's time on one thread, the way the
// site hashes (its kept memory warmed up first), and the logins per second the cores would
// give at that pace; then, with --threads N, N threads checking at once for --seconds S in
// one process, which is what the site's hashing pool does under load (the same library, the
// same parameters, the same kept buffers); beside them libsodium's time for the same check.
//
//   gamesite_hash_bench [--checks N] [--threads N] [--seconds S]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sodium.h>

#include "gamesite/Passwords.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Checks per second of `threads` threads checking together for `seconds`.
double Parallel(const std::string& hash, unsigned threads, double seconds) {
  std::atomic<bool> go{false};
  std::atomic<long> checks{0};
  std::vector<std::thread> pool;
  Clock::time_point start;
  for (unsigned i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      gamesite::Passwords::Verify(hash, "bench password");  // this thread's memory, once
      while (!go.load()) std::this_thread::yield();
      while (Seconds(start) < seconds) {
        gamesite::Passwords::Verify(hash, "bench password");
        checks.fetch_add(1);
      }
    });
  }
  start = Clock::now();
  go.store(true);
  for (auto& t : pool) t.join();
  return static_cast<double>(checks.load()) / Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  int checks = 10;
  unsigned threads = 0;
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--checks") == 0) checks = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--threads") == 0) threads = static_cast<unsigned>(std::max(0, std::atoi(argv[i + 1])));
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(0.5, std::atof(argv[i + 1]));
  }
  const std::string hash = gamesite::Passwords::Hash("bench password");
  gamesite::Passwords::Verify(hash, "bench password");  // maps this thread's memory once
  auto start = Clock::now();
  for (int i = 0; i < checks; ++i) gamesite::Passwords::Verify(hash, "bench password");
  double one = Seconds(start) / checks;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("one hash check: %.1f ms on one thread\n", one * 1000);
  std::printf("cores: %u\n", cores);
  std::printf("cores / one hash time: %.1f logins/s\n", cores / one);
  if (threads > 0) {
    double rate = Parallel(hash, threads, seconds);
    std::printf("%u threads checking together: %.1f checks/s (%.1f ms a check)\n", threads, rate,
                threads / rate * 1000);
  }

  // For comparison: libsodium's own check of the same hash, which maps its memory anew each time.
  if (sodium_init() < 0) return 0;
  start = Clock::now();
  int matched = 0;
  for (int i = 0; i < checks; ++i) {
    matched += crypto_pwhash_str_verify(hash.c_str(), "bench password", 14) == 0;
  }
  std::printf("libsodium's check of the same hash: %.1f ms on one thread (%d of %d matched)\n",
              Seconds(start) / checks * 1000, matched, checks);
  return 0;
}
