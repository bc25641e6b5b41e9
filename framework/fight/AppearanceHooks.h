#pragma once
// The fighter controller's seam to the game's appearance components. The
// framework knows nothing of clothing, skins or weapons; it finds these
// interfaces in a fighter's hierarchy when the fighter starts and calls them
// at its hook points. The game's components derive from them.
#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Component.h"
#include "framework/fight/BodyPartFlags.h"
#include "framework/fight/MoveDefinition.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace framework {

// A clothing piece's share of the fight's saved state: what hits changed.
struct ClothingState {
  std::int32_t hits = 0;  // the damage budget left
  bool destroyed = false;
  bool indestructible = false;
  bool shown = false;
  friend bool operator==(const ClothingState&, const ClothingState&) = default;
};

// Offered every clean hit, in hierarchy order, until one takes it.
class ClothingPiece : public engine::Component {
 public:
  virtual bool DamageClothing(BodyPartFlags bodyPart, std::int32_t damageAmount) = 0;
  // Saved with the fight every frame and restored by a rollback; what shows
  // follows from the state restored. A piece that keeps no state saves none.
  virtual ClothingState SaveClothing() const { return {}; }
  virtual void RestoreClothing(const ClothingState&) {}
};

// Told the life ratio after every life change: all skins first, then all auras.
class LifeSkin : public engine::Component {
 public:
  virtual void UpdateSkin(float lifeRatio) = 0;
};
class LifeAura : public engine::Component {
 public:
  virtual void UpdateAura(float lifeRatio) = 0;
};

// Told once, when the fighter starts, whether to wear the alternative look.
class CostumeSwap : public engine::Component {
 public:
  virtual void SetCostume(bool useAlt) = 0;
};

// The weapon: its extra moves, the hand it sits in for a facing value, and
// whether it shows (with the side's weapon flag, in a fight and on a
// selection screen's model).
class FighterWeapon : public engine::Component {
 public:
  virtual const std::vector<MoveDefinition>& Moves() const = 0;
  virtual void Switch(std::int32_t mirror, engine::Transform& weaponAnchorLeft,
                      engine::Transform& weaponAnchorRight) = 0;
  virtual void ShowWeapon(bool show) = 0;
};

// Makes a spawned effect follow a body part with an offset (the game adds
// its sticky-particle component). Move effects are pooled, so the same effect
// object may be handed over again for a later hit: the call must re-aim what
// it attached before rather than add another. Unset: effects stay where they spawn.
using AttachStickyParticle =
    std::function<void(engine::GameObject& effect, engine::Transform& anchor, glm::vec3 offset)>;

}  // namespace framework
