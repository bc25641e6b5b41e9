#include "content/fight/ImpactSpark.h"

#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "framework/fight/FighterController.h"
#include "framework/fight/FighterHitBoxes.h"

namespace content {

void ImpactSpark::Update() {
  if (!fighter_) fighter_ = gameObject().GetComponent<framework::FighterController>();
  const framework::FighterController* f = fighter_.get();
  render::ParticleSystem* ps = spark.get();
  if (!f || !ps) return;
  // The fight counts the hits each fighter takes: a count that rose is a blow
  // that met this fighter, one that fell was taken back (a rollback whose
  // corrected inputs did not land it), and the flash goes with it.
  const int taken = f->hitsTaken();
  const bool hit = hitsSeen_ >= 0 && taken > hitsSeen_;
  const bool undone = hitsSeen_ >= 0 && taken < hitsSeen_;
  hitsSeen_ = taken;
  if (undone && ps->isPlaying()) {
    ps->Stop();
    ps->Clear();
    struck_.reset();
  }
  if (hit) {
    // A clean blow flashes on the body part it struck; a guarded one, a cold guard spark in front of the guard.
    const bool guarded = f->lastHitTaken() != framework::HitResult::Clean;
    const framework::FighterHitBoxes* boxes = f->hitBoxes();
    engine::Transform* part = boxes ? boxes->GetTransform(boxes->hitBodyPart()) : nullptr;
    struck_ = part ? part : &f->transform();
    ps->startColor = guarded ? guardColor : hitColor;
    ps->Clear();
    ps->Play();
    ++sparks_;
    if (guarded) ++guardSparks_;
  }
  if (const engine::Transform* at = struck_.get(); at && ps->isPlaying())
    ps->transform().SetPosition(at->position() +
                                glm::vec3(static_cast<float>(f->facing) * offset.x, offset.y, offset.z));
}

void ImpactSpark::Inspect(engine::Inspector& in) const {
  in("sparks", sparks_);
  in("guardSparks", guardSparks_);
}

}  // namespace content
