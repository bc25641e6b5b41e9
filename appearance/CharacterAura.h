#pragma once
// Runs a particle effect around the fighter while its life is at half or below.
#include "engine/Ref.h"
#include "framework/fight/AppearanceHooks.h"
#include "render/Render.h"

namespace appearance {

class CharacterAura : public framework::LifeAura {
 public:
  engine::Ref<render::ParticleSystem> ps;

  void UpdateAura(float lifeRatio) override;
  void Inspect(engine::Inspector& in) const override;
};

}  // namespace appearance
