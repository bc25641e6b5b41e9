#pragma once
// A fighter's hit boxes: spheres on its body parts' transforms, each carrying
// one body part, the box struck by the current hit, and the two hand anchors
// a weapon is held by.
#include <cstddef>
#include <optional>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "framework/fight/BodyPartFlags.h"

namespace framework {

struct HitBox {
  BodyPartFlags bodyPart = BodyPartFlags::none;
  engine::Ref<engine::Transform> position;
  float radius = 0.2f;
};

// A body part as it is drawn, where that moves apart from its hit box (a posed bone).
struct DrawnBodyPart {
  BodyPartFlags bodyPart = BodyPartFlags::none;
  engine::Ref<engine::Transform> transform;
};

class FighterHitBoxes : public engine::Component {
 public:
  std::vector<HitBox> hitBoxes;
  // What effects appear on and follow, before the hit boxes' own transforms.
  std::vector<DrawnBodyPart> drawnBodyParts;
  engine::Ref<engine::Transform> weaponAnchorLeft;
  engine::Ref<engine::Transform> weaponAnchorRight;

  // The first drawn body part of that name; else the transform of the first
  // hit box carrying it; the fighter's own transform for `root` when no hit
  // box carries it; otherwise none.
  engine::Transform* GetTransform(BodyPartFlags bodyPart) const;
  // The hit box nearest to a strike sphere that it touches (earlier boxes win ties).
  std::optional<std::size_t> FindStruck(glm::vec3 point, float radius) const;

  void SetCurrentHitBox(std::optional<std::size_t> index) { current_ = index; }
  const HitBox* currentHitBox() const;
  std::optional<std::size_t> currentHitBoxIndex() const { return current_; }
  // The body part of the hit box the current hit struck (none before any hit).
  BodyPartFlags hitBodyPart() const;

  void Inspect(engine::Inspector& in) const override;

 private:
  std::optional<std::size_t> current_;
};

}  // namespace framework
