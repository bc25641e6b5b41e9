/*
 * Keeps a hit budget for one clothing piece and shows the child stage that matches what is left of
 * it. DamageClothing lowers the budget, then goes to DetermineActiveClothing, or to
 * DestroyClothing once nothing is left. Showing a torn stage starts a Fade task that dims the
 * stage's extra renderers and switches them off. Destruction hides the piece, spawns its objects
 * through SpawnOnFight and reveals the connected pieces. Start must have run first, because it
 * finds the stages and fills the budget.
 */
#include "appearance/DestructibleClothing.h"

#include <string_view>

#include <algorithm>
#include <cmath>

#include "appearance/StickyParticle.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"

namespace appearance {

namespace {

// The order of the list matters, because Fade spares entry 0. A missing stage gives an empty list,
// which fades nothing.
std::vector<engine::Ref<render::Renderer>> RenderersOf(const engine::Ref<engine::GameObject>& stage) {
  std::vector<engine::Ref<render::Renderer>> out;
  if (stage)
    for (auto* r : stage->GetComponentsInChildren<render::Renderer>()) out.emplace_back(r);
  return out;
}

}  // namespace

void DestructibleClothing::Start() {
  const engine::Transform& t = transform();
  // Stages are found by child position, not by name, so reordering the children in the template
  // swaps the stages. With fewer than four children the later references stay empty.
  auto child = [&](std::size_t i) {
    return i < t.childCount() ? engine::Ref<engine::GameObject>(t.GetChild(i).gameObject()) : nullptr;
  };
  clothing100 = child(0);
  clothing75 = child(1);
  clothing50 = child(2);
  clothing25 = child(3);
  clothing75Parts = RenderersOf(clothing75);
  clothing50Parts = RenderersOf(clothing50);
  clothing25Parts = RenderersOf(clothing25);
  meshExploder = gameObject().GetComponentInChildren<render::MeshExplosion>();
  isDestroyed = false;
  currentNumHits = maxNumHits;
  numHitsRatio = 1;
  // Needed before the stage is chosen: DetermineActiveClothing returns early when its target is
  // already active, which would leave other stages from the template visible.
  Hide();
  if (!startHidden) DetermineActiveClothing();
  isIndestructible = startIndestructible;
}

// Returns whether the piece took the hit. A hit of 0 on a matching body part is taken as well and
// leaves the stage as it is.
bool DestructibleClothing::DamageClothing(framework::BodyPartFlags bodyPart, std::int32_t damageAmount) {
  if (isIndestructible || isDestroyed) return false;
  if (!framework::SharesBodyPart(bodyPart, connectedBodypart)) return false;
  currentNumHits -= damageAmount;
  numHitsRatio = static_cast<float>(currentNumHits) / static_cast<float>(maxNumHits);
  if (numHitsRatio <= 0)
    DestroyClothing();
  else
    DetermineActiveClothing();
  return true;
}

framework::ClothingState DestructibleClothing::SaveClothing() const {
  // The ratio is not saved, since it follows from the hits. Whether the piece is shown must be
  // saved, because a hidden under layer can have a full budget. The string_view makes this a
  // comparison of text, not of pointers.
  return {currentNumHits, isDestroyed, isIndestructible, std::string_view(shownStage()) != "hidden"};
}

void DestructibleClothing::RestoreClothing(const framework::ClothingState& state) {
  currentNumHits = state.hits;
  // A budget of zero gives the ratio 0 here instead of a division by zero.
  numHitsRatio = maxNumHits != 0 ? static_cast<float>(currentNumHits) / static_cast<float>(maxNumHits) : 0.f;
  isDestroyed = state.destroyed;
  isIndestructible = state.indestructible;
  // If the right stage is already up, DetermineActiveClothing leaves it alone, so going back
  // within one band does not restart the fade.
  if (!state.shown || isDestroyed)
    Hide();
  else
    DetermineActiveClothing();
}

void DestructibleClothing::DetermineActiveClothing() {
  engine::GameObject* target = nullptr;
  const std::vector<engine::Ref<render::Renderer>>* parts = nullptr;
  // The comparisons are strict, so an exact threshold belongs to the more torn stage. With a
  // budget of 8, 7 left is 0.875 and shows clothing100, while 6 left is exactly 0.75 and shows
  // clothing75.
  if (numHitsRatio > 0.75f) {
    target = clothing100.get();
  } else if (numHitsRatio > 0.5f) {
    target = clothing75.get();
    parts = &clothing75Parts;
  } else if (numHitsRatio > 0.25f) {
    target = clothing50.get();
    parts = &clothing50Parts;
  } else {
    target = clothing25.get();
    parts = &clothing25Parts;
  }
  // A missing or already shown stage changes nothing: no other stage is hidden, no fade restarts.
  if (!target || target->activeSelf()) return;
  Hide();
  target->SetActive(true);
  // The intact stage has no parts list, so it appears without a fade.
  if (parts) StartTask(Fade(*parts));
}

void DestructibleClothing::Hide() {
  for (auto* stage : {clothing100.get(), clothing75.get(), clothing50.get(), clothing25.get()})
    if (stage) stage->SetActive(false);
}

void DestructibleClothing::Show() {
  // Hiding first makes the stage count as new, so its fade runs again even if it was already
  // shown.
  Hide();
  DetermineActiveClothing();
}

// The list is taken by value because the coroutine goes on after the call returns; its own copy
// lives as long as the task does.
engine::Task DestructibleClothing::Fade(std::vector<engine::Ref<render::Renderer>> parts) {
  // The first renderer stays as the stage's visible clothing; only the others fade.
  auto extras = [&parts](auto&& action) {
    for (std::size_t i = 1; i < parts.size(); ++i)
      if (render::Renderer* r = parts[i].get()) action(*r);
  };
  // A zero or negative length falls back to half a second, which also keeps the division below
  // valid.
  const float length = fadeLength > 0 ? fadeLength : 0.5f;
  bool running = true;
  float elapsed = 0;
  // An earlier fade of the same stage left these renderers switched off.
  extras([](render::Renderer& r) { r.SetEnabled(true); });
  engine::Engine& e = engine();
  while (running) {
    // The last pass still writes opacity 0 and waits a frame before the renderers go off. With a
    // length of 4/64 s and steps of 1/64 s the passes write 1, 0.75, 0.5, 0.25 and 0, and the
    // fifth frame switches them off.
    if (elapsed >= length) {
      running = false;
      elapsed = length;
    }
    const float t = std::clamp(elapsed / length, 0.f, 1.f);
    extras([t](render::Renderer& r) {
      if (render::Material* m = r.material()) m->SetFloat("_Opacity", 1.f - t);
    });
    // The frame's scaled step, also when the fade starts inside a simulation step.
    const auto& time = e.time();
    elapsed += time.inFixedStep() ? time.unscaledDeltaTime() * time.timeScale() : time.deltaTime();
    co_await engine::NextFrame(e);
  }
  extras([](render::Renderer& r) { r.SetEnabled(false); });
}

namespace {

// The framework's names for a piece's two spawns.
constexpr std::uint32_t kDestructionEffect = 1, kExplosion = 2;

}  // namespace

// Sets again when the fight hands back an object it had already spawned; the caller then leaves
// that object's placement alone. The kind keeps the effect and the explosion of one piece apart.
engine::GameObject* DestructibleClothing::SpawnOnFight(const engine::ObjectTemplate& what, std::uint32_t kind,
                                                       bool& again) {
  // The caller uses one variable for both spawns, and the path outside a fight never sets it.
  again = false;
  auto* framework = framework::FightFramework::Find(scene());
  if (framework && framework->fightRunning) {
    // A spawned object of the fight: a rollback that takes the destruction
    // back takes this away too, and one that does it again keeps it.
    const auto spawn = framework->SpawnFightObject(what, {engine::Ref<engine::Component>(*this), kind});
    again = spawn.again;
    return spawn.object;
  }
  engine::Transform* root = framework ? &framework->fightRoot().transform() : nullptr;
  return &scene().Instantiate(what, root);
}

void DestructibleClothing::DestroyClothing() {
  // Keeps a repeated call from spawning a second effect and explosion.
  if (isDestroyed) return;
  isDestroyed = true;
  Hide();
  bool again = false;
  if (destructionParticle) {
    engine::GameObject* effect = SpawnOnFight(destructionParticle, kDestructionEffect, again);
    // The effect is spawned even without an anchor; it is then neither placed nor made to follow
    // anything.
    if (engine::Transform* anchor = particleAnchor.get(); effect && anchor && !again) {
      effect->transform().SetPosition(anchor->position());
      // An object the fight had spawned before carries its sticky part already: aimed again.
      auto* sticky = effect->GetComponent<StickyParticle>();
      if (!sticky) sticky = &effect->AddComponent<StickyParticle>();
      sticky->Initialize(*anchor, glm::vec3(0));
    }
  }
  for (auto& piece : connectedClothings) {
    if (!piece) continue;  // a set-up error of the template; nothing to reveal
    piece->Hide();
    // The stage comes from the connected piece's own budget, not from the one just used up.
    piece->DetermineActiveClothing();
    piece->isIndestructible = false;
  }
  if (auto* exploder = meshExploder.get()) {
    engine::GameObject* pieces = SpawnOnFight(exploder->Explosion(gameObject().name()), kExplosion, again);
    if (pieces && !again) {
      // From where the piece sat on the body (its anchor), else from the exploder.
      const engine::Transform* from = particleAnchor ? particleAnchor.get() : &exploder->transform();
      pieces->transform().SetPosition(from->position());
      log().Info("mesh explosion: " + pieces->name());
    }
    // The pieces fly for their time, then the framework (or the scene) takes them away.
    auto* framework = framework::FightFramework::Find(scene());
    if (pieces && framework && framework->fightRunning) {
      const double step = engine().time().fixedDeltaTime();
      // Rounds up to whole simulation steps, so the pieces never vanish early: 0.5 s at 0.02 s a
      // step is 25 frames. The small subtraction keeps a rounding error just above 25 from
      // becoming 26. At least one frame is always given.
      const auto frames = step > 0 ? static_cast<std::int64_t>(std::ceil(exploder->seconds / step - 1e-9)) : 1;
      framework->SetDestructionFrame(*pieces, framework->currentFightFrame() + std::max<std::int64_t>(frames, 1));
    } else if (pieces) {
      scene().Destroy(*pieces, exploder->seconds);
    }
  }
}

// Looks at each stage's own active flag, so the answer does not change when a parent object is
// switched off. SaveClothing relies on the exact word "hidden".
const char* DestructibleClothing::shownStage() const {
  if (clothing100 && clothing100->activeSelf()) return "100";
  if (clothing75 && clothing75->activeSelf()) return "75";
  if (clothing50 && clothing50->activeSelf()) return "50";
  if (clothing25 && clothing25->activeSelf()) return "25";
  return "hidden";
}

void DestructibleClothing::Inspect(engine::Inspector& in) const {
  in("shownStage", shownStage());
  in("currentNumHits", currentNumHits);
  in("maxNumHits", maxNumHits);
  in("numHitsRatio", numHitsRatio);
  in("isIndestructible", isIndestructible);
  in("isDestroyed", isDestroyed);
  in("connectedBodypart", connectedBodypart);
  in("startHidden", startHidden);
  in("startIndestructible", startIndestructible);
  in("connectedClothings", connectedClothings);
  in("particleAnchor", particleAnchor);
  in("destructionParticle", destructionParticle ? destructionParticle.name : std::string("none"));
  in("meshExploder", meshExploder);
  in("clothing100", clothing100);
  in("clothing75", clothing75);
  in("clothing50", clothing50);
  in("clothing25", clothing25);
  in("fadeLength", fadeLength);
}

}  // namespace appearance
