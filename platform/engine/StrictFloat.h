#pragma once
// What a deterministic simulation in float needs of its build: every step
// rounded on its own, in float's own width, as IEEE 754 says. Then + - * /
// and sqrt give the same bits on every compiler and CPU. Library functions
// such as sin, cos or pow do not (they differ between C libraries), so the
// simulation never calls them. Included by what computes the fight's state,
// so that a build with fast maths or wider intermediates stops here.
#include <cfloat>

#if defined(__FAST_MATH__)
#error "the fight's simulation must not be built with -ffast-math: its results would differ from other builds'"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "the fight's simulation needs float arithmetic in float's own width (SSE2 on x86: -msse2 -mfpmath=sse)"
#endif

namespace engine {

// True when this build fuses a*b+c into one rounding (-ffp-contract other
// than off where the CPU has a fused multiply-add): its results would differ
// from other builds'. The preprocessor cannot see that flag, so it is probed.
bool FusesMultiplyAdd();

}  // namespace engine
