#include "engine/StrictFloat.h"

namespace engine {

bool FusesMultiplyAdd() {
  // (1 + 2^-23)(1 - 2^-23) = 1 - 2^-46, which rounds to 1 on its own; fused
  // with the - 1 that follows, the 2^-46 survives. Volatile, so that the
  // compiler cannot work it out beforehand.
  volatile float a = 1.0f + FLT_EPSILON, b = 1.0f - FLT_EPSILON, c = -1.0f;
  const float x = a, y = b, z = c;
  return x * y + z != 0.0f;
}

}  // namespace engine
