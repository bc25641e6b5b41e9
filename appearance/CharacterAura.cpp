/*
 * Turns the life ratio into start and stop commands for a particle system, acting only when the
 * playing state has to change.
 */
#include "appearance/CharacterAura.h"

#include "engine/Inspector.h"

namespace appearance {

void CharacterAura::UpdateAura(float lifeRatio) {
  render::ParticleSystem* p = ps.get();
  if (!p) return;
  if (lifeRatio <= 0.5f && !p->isPlaying()) {
    // Particles left from an earlier run are dropped, so the effect starts empty.
    p->Clear();
    p->Play();
  } else if (lifeRatio > 0.5f && p->isPlaying()) {
    p->Stop();
    p->Clear();
  }
}

void CharacterAura::Inspect(engine::Inspector& in) const {
  in("playing", ps && ps->isPlaying());
  in("ps", ps);
}

}  // namespace appearance
