/*
 * Looks up a fighter's body parts and hit boxes by scanning the lists in order. An index found by
 * FindStruck can be stored through SetCurrentHitBox; currentHitBox and hitBodyPart then resolve it
 * against the list on each call.
 */
#include "framework/fight/FighterHitBoxes.h"

#include <glm/geometric.hpp>

#include "engine/GameObject.h"
#include "engine/Inspector.h"

namespace framework {

engine::Transform* FighterHitBoxes::GetTransform(BodyPartFlags bodyPart) const {
  for (const auto& part : drawnBodyParts)
    if (part.bodyPart == bodyPart && part.transform) return part.transform.get();
  for (const auto& box : hitBoxes)
    if (box.bodyPart == bodyPart && box.position) return box.position.get();
  return bodyPart == BodyPartFlags::root ? &transform() : nullptr;
}

std::optional<std::size_t> FighterHitBoxes::FindStruck(glm::vec3 point, float radius) const {
  std::optional<std::size_t> best;
  float bestDistance = 0;
  for (std::size_t i = 0; i < hitBoxes.size(); ++i) {
    const HitBox& box = hitBoxes[i];
    if (!box.position) continue;
    const float d = glm::distance(point, box.position->position());
    // Spheres that just touch still count: with radii 0.5 and 0.25, a distance of 0.75 passes.
    if (d > box.radius + radius) continue;
    if (!best || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

const HitBox* FighterHitBoxes::currentHitBox() const {
  // The range check is needed because hitBoxes is public and may have shrunk since the index was
  // stored.
  return current_ && *current_ < hitBoxes.size() ? &hitBoxes[*current_] : nullptr;
}

BodyPartFlags FighterHitBoxes::hitBodyPart() const {
  const HitBox* box = currentHitBox();
  return box ? box->bodyPart : BodyPartFlags::none;
}

void FighterHitBoxes::Inspect(engine::Inspector& in) const {
  in("hitBoxes", static_cast<int>(hitBoxes.size()));
  in("hitBodyPart", hitBodyPart());
  in("weaponAnchorLeft", weaponAnchorLeft);
  in("weaponAnchorRight", weaponAnchorRight);
}

}  // namespace framework
