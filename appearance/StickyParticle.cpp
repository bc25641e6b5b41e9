#include "appearance/StickyParticle.h"

#include "engine/Inspector.h"

namespace appearance {

void StickyParticle::FixedUpdate() {
  // A destroyed anchor reads as none: the effect stays where it was last put.
  const engine::Transform* anchor = anchorTransform.get();
  if (!anchor) return;
  transform().SetPosition(anchor->position());
  transform().SetLocalPosition(transform().localPosition() + positionOffset);
}

void StickyParticle::Inspect(engine::Inspector& in) const {
  in("anchorTransform", anchorTransform);
  in("positionOffset", positionOffset);
}

}  // namespace appearance
