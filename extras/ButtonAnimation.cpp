/*
 * Shrinks an object to a fraction of its resting scale and multiplies it back up on fixed steps
 * while GO is set. Awake must store the resting size before Go or FixedUpdate uses it.
 */
#include "extras/ButtonAnimation.h"

#include "engine/Inspector.h"
#include "engine/Transform.h"

namespace extras {

void ButtonAnimation::Awake() {
  const glm::vec3 s = transform().localScale();
  initial_size_x = s.x;
  initial_size_y = s.y;
}

void ButtonAnimation::Go() {
  GO = true;
  transform().SetLocalScale({initial_size_x * factor, initial_size_y * factor, 1});
}

void ButtonAnimation::FixedUpdate() {
  if (!GO) return;
  const glm::vec3 s = transform().localScale();
  // Only y decides when to stop; x grows by the same ratio and snaps together with it.
  if (s.y < initial_size_y) {
    transform().SetLocalScale({s.x * speed, s.y * speed, 1});
  } else {
    transform().SetLocalScale({initial_size_x, initial_size_y, 1});
    GO = false;
  }
}

bool ButtonAnimation::OnMessage(std::string_view message) {
  if (message != "Go") return false;
  Go();
  return true;
}

void ButtonAnimation::Inspect(engine::Inspector& in) const {
  in("initial_size_x", initial_size_x);
  in("initial_size_y", initial_size_y);
  in("factor", factor);
  in("speed", speed);
  in("GO", GO);
}

}  // namespace extras
