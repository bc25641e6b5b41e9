#pragma once
// Keeps a spawned effect on an anchor transform (a body part) with a fixed
// offset, on every fixed step, so that the effect travels with the body.
#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "engine/Transform.h"

namespace appearance {

class StickyParticle : public engine::Component {
 public:
  engine::Ref<engine::Transform> anchorTransform;
  glm::vec3 positionOffset{0, 0, 0};  // added to the local position, in the parent's space

  void Initialize(engine::Transform& anchor, glm::vec3 offset) {
    anchorTransform = anchor;
    positionOffset = offset;
  }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override;
};

// Makes `effect` follow `anchor` with `offset`: a pooled effect handed over
// again keeps its one StickyParticle, aimed anew.
StickyParticle& AttachStickyParticle(engine::GameObject& effect, engine::Transform& anchor, glm::vec3 offset);

}  // namespace appearance
