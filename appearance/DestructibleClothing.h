#pragma once
// A clothing piece that tears in four stages (intact, 75 %, 50 %, 25 %) as
// clean hits on its body parts spend its damage budget, and is destroyed when
// the budget is used up: it disappears, throws a destruction effect that stays
// on the body, explodes its mesh and reveals its connected pieces.
#include <cstdint>
#include <vector>

#include "engine/Ref.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "framework/fight/AppearanceHooks.h"
#include "render/Render.h"

namespace appearance {

class DestructibleClothing : public framework::ClothingPiece {
 public:
  // Set in the fighter's model template.
  engine::ObjectTemplate destructionParticle;     // may be missing
  engine::Ref<engine::Transform> particleAnchor;  // may be missing
  std::vector<engine::Ref<DestructibleClothing>> connectedClothings;
  framework::BodyPartFlags connectedBodypart = framework::BodyPartFlags::none;
  std::int32_t maxNumHits = 1;
  bool startHidden = false;
  bool startIndestructible = false;

  // Set when the piece starts, from its first four children.
  engine::Ref<engine::GameObject> clothing100, clothing75, clothing50, clothing25;
  std::vector<engine::Ref<render::Renderer>> clothing75Parts, clothing50Parts, clothing25Parts;
  engine::Ref<render::MeshExplosion> meshExploder;
  std::int32_t currentNumHits = 0;
  float numHitsRatio = 1;
  bool isIndestructible = false;
  bool isDestroyed = false;

  // How long a new stage's extra parts take to fade out, in seconds (positive).
  float fadeLength = 0.5f;

  bool DamageClothing(framework::BodyPartFlags bodyPart, std::int32_t damageAmount) override;
  framework::ClothingState SaveClothing() const override;
  // Back to a saved budget: the stage shown follows from it. A destruction
  // taken back shows the piece again (the fight's rollback takes its effect
  // and explosion away with the rest of the frames' spawned objects).
  void RestoreClothing(const framework::ClothingState& state) override;
  void DetermineActiveClothing();
  void DestroyClothing();
  void Hide();
  void Show();
  void Indestructible() { isIndestructible = true; }
  void Destructible() { isIndestructible = false; }
  // Fades out and switches off the stage's extra parts (all but the first renderer).
  engine::Task Fade(std::vector<engine::Ref<render::Renderer>> parts);

  // "100", "75", "50", "25", or "hidden".
  const char* shownStage() const;
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;
  // The destruction's objects: a spawned object of the running fight, or,
  // outside one, a plain object under FightRoot.
  engine::GameObject* SpawnOnFight(const engine::ObjectTemplate& what, std::uint32_t kind, bool& again);
  // A deactivated piece stops its fades.
  void OnDisable() override { StopAllTasks(); }
};

}  // namespace appearance
