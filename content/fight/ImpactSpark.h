#pragma once
// The flash where a blow lands: when its fighter takes a hit, a burst of
// sparks plays on the body part the hit struck, as it is drawn, and follows
// it while it lasts; a blocked or parried hit makes a guard spark of its own colour. Presentation only: it reads the
// fight and writes nothing the fight reads.
#include <glm/glm.hpp>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "render/Render.h"

namespace framework {
class FighterController;
}

namespace content {

class ImpactSpark : public engine::Component {
 public:
  engine::Ref<render::ParticleSystem> spark;  // set by whoever builds the fighter; not playing on awake
  // From the struck part's bone: x towards where the fighter faces (the
  // blow's side), z towards the camera, so that the flash shows in front of the body.
  glm::vec3 offset{0.12f, 0, -0.18f};
  glm::vec4 hitColor{1.0f, 0.97f, 0.75f, 1}, guardColor{0.55f, 0.80f, 1.0f, 1};
  int sparks() const { return sparks_; }
  int guardSparks() const { return guardSparks_; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;

 private:
  engine::Ref<framework::FighterController> fighter_;
  engine::Ref<engine::Transform> struck_;
  int hitsSeen_ = -1;
  int sparks_ = 0, guardSparks_ = 0;
};

}  // namespace content
