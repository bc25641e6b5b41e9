#pragma once
// One move of a fighter, and the weapon a fighter may carry.
#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Template.h"
#include "framework/fight/BodyPartFlags.h"
#include "render/Render.h"

namespace framework {

// 0 weak, 1 medium, 2 heavy, 3 crumple, 4 to 9 the six custom levels.
enum class HitStrengthLevel : std::int32_t {
  Weak = 0,
  Medium = 1,
  Heavy = 2,
  Crumple = 3,
  Custom1 = 4,
  Custom2 = 5,
  Custom3 = 6,
  Custom4 = 7,
  Custom5 = 8,
  Custom6 = 9,
};
std::string_view EnumName(HitStrengthLevel level);

// The attack buttons; each side's keys map onto them.
enum class ButtonPress { None = 0, Button1 = 1, Button2 = 2, Button3 = 3, Button4 = 4 };
std::string_view EnumName(ButtonPress button);

// A particle effect that a move spawns on its first active frame.
struct MoveParticleEffect {
  engine::ObjectTemplate particleEffect;
  bool followBodyPart = false;                   // keep the effect on the body part
  BodyPartFlags bodyPart = BodyPartFlags::root;  // where it appears
  glm::vec3 positionOffset{0, 0, 0};             // x is mirrored by the facing
  double duration = 0.5;                         // seconds before it is removed
};

struct MoveDefinition {
  std::string moveName;
  ButtonPress button = ButtonPress::Button1;
  HitStrengthLevel strengthLevel = HitStrengthLevel::Weak;
  BodyPartFlags attackBodyPart = BodyPartFlags::rightHand;  // the body part it strikes with
  int startUpFrames = 3;
  int activeFrames = 2;
  int recoveryFrames = 6;
  float damage = 40;
  // Where it strikes, from the fighter's root; x points the way the fighter faces.
  glm::vec3 hitOffset{0.9f, 1.45f, 0};
  float hitRadius = 0.25f;
  std::vector<MoveParticleEffect> particleEffects;

  int totalFrames() const { return startUpFrames + activeFrames + recoveryFrames; }
  std::int32_t damagePoints() const { return static_cast<std::int32_t>(strengthLevel) + 1; }
};

// The weapon a fighter carries, as the selection screen and the roster know
// it; its moves and grips live on the weapon's component in the model.
struct WeaponDefinition {
  std::string weaponName;
  render::PicturePtr picture = nullptr;  // shown where the weapon is chosen; may be missing
};

}  // namespace framework
