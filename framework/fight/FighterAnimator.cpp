/*
 * Switches a fighter's animation by name, counting frames from zero only when the name changes,
 * and reports it for inspection.
 */
#include "framework/fight/FighterAnimator.h"

#include "engine/Inspector.h"

namespace framework {

void FighterAnimator::Play(std::string_view animation) {
  if (current_ == animation) return;
  current_.assign(animation);
  frame_ = 0;
}

void FighterAnimator::Inspect(engine::Inspector& in) const {
  in("currentAnimation", current_);
  in("animationFrame", frame_);
  in("mirror", mirror_);
}

}  // namespace framework
