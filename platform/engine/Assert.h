#pragma once
// FG_ASSERT(condition, "message") states an invariant of the code: a fault
// that would otherwise spread silently (a frame read from a slot that holds
// another, a member counted in no room). Checked in debug builds and in the
// sanitizer build (FG_ASSERTIONS, which CMake sets for both), where a broken
// one prints the place, the condition and the message and aborts; compiled
// out otherwise, with the condition not evaluated.
#include <cstdio>
#include <cstdlib>

namespace engine {

[[noreturn]] inline void AssertionFailed(const char* condition, const char* message, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, message, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace engine

#if defined(FG_ASSERTIONS)
#define FG_ASSERT(condition, message) \
  ((condition) ? static_cast<void>(0) : ::engine::AssertionFailed(#condition, message, __FILE__, __LINE__))
#else
#define FG_ASSERT(condition, message) static_cast<void>(sizeof(!(condition)))
#endif
