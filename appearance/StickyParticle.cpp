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

StickyParticle& AttachStickyParticle(engine::GameObject& effect, engine::Transform& anchor, glm::vec3 offset) {
  StickyParticle* sticky = effect.GetComponent<StickyParticle>();
  if (!sticky) sticky = &effect.AddComponent<StickyParticle>();
  sticky->Initialize(anchor, offset);
  return *sticky;
}

void StickyParticle::Inspect(engine::Inspector& in) const {
  in("anchorTransform", anchorTransform);
  in("positionOffset", positionOffset);
}

}  // namespace appearance
