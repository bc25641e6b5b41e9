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
  // A fall in life is a hit taken (a rise is a heal, a new round or a step back in time).
  const bool hit = lifeSeen_ >= 0 && f->life < lifeSeen_ && f->lastHitTaken() == framework::HitResult::Clean;
  // Life back up while a flash plays: the blow it shows was taken back (a rollback whose
  // corrected inputs did not land it, or a new round), so the flash goes with it.
  const bool undone = lifeSeen_ >= 0 && f->life > lifeSeen_;
  lifeSeen_ = f->life;
  if (undone && ps->isPlaying()) {
    ps->Stop();
    ps->Clear();
    struck_.reset();
  }
  if (hit) {
    const framework::FighterHitBoxes* boxes = f->hitBoxes();
    engine::Transform* part = boxes ? boxes->GetTransform(boxes->hitBodyPart()) : nullptr;
    struck_ = part ? part : &f->transform();
    ps->Clear();
    ps->Play();
    ++sparks_;
  }
  if (const engine::Transform* at = struck_.get(); at && ps->isPlaying())
    ps->transform().SetPosition(at->position() + glm::vec3(static_cast<float>(f->facing) * offset.x, offset.y, offset.z));
}

void ImpactSpark::Inspect(engine::Inspector& in) const { in("sparks", sparks_); }

}  // namespace content
