#pragma once
// Flips chosen axes of the object's local scale while its fighter's animation
// plays mirrored, for parts the animation mirroring does not reach (a prop, an effect).
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "framework/fight/FighterAnimator.h"

namespace appearance {

class MirrorTransform : public engine::Component {
 public:
  engine::Ref<engine::Transform> root;  // the fighter object that carries the FighterAnimator
  bool mirrorX = false;
  bool mirrorY = false;
  bool mirrorZ = false;
  engine::Ref<framework::FighterAnimator> cachedAnimator;  // found at the first fixed step

  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override;
};

}  // namespace appearance
