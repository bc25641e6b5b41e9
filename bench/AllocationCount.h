#pragma once
// Counts a benchmark's heap allocations by replacing the global operator new
// and delete: include it in exactly one source file of the benchmark.
#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<long long>& AllocationCounter() {
  static std::atomic<long long> count{0};
  return count;
}

// The allocations made since the program started.
inline long long Allocations() { return AllocationCounter().load(std::memory_order_relaxed); }

}  // namespace bench

// Kept out of line, new and delete alike: inlined, g++ pairs the malloc() and
// free() inside them with the delete and new outside and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  bench::AllocationCounter().fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
