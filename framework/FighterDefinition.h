#pragma once
// The framework's character definition as the game uses it.
#include <memory>
#include <string>
#include <vector>

#include "engine/Template.h"
#include "framework/Types.h"
#include "render/Render.h"

namespace engine {
class GameObject;
}

namespace framework {

struct MoveDefinition;
struct WeaponDefinition;

// One alternative costume: a display name and the look it gives the fighter.
struct AlternativeCostume {
  std::string name;
  engine::ObjectTemplate look;            // builds the fighter's model in that costume
  render::PicturePtr portrait = nullptr;  // the fighter in that costume; may be missing
};

struct FighterDefinition {
  std::string characterName;
  AudioClipPtr selectionSound;  // may be missing
  render::PicturePtr portrait;
  std::vector<AlternativeCostume> alternativeCostumes;  // may be empty
  engine::ObjectTemplate model;                         // the fighter's own look
  std::shared_ptr<const WeaponDefinition> weapon;       // may be none
  float lifePoints = 1000;
};
using FighterDefinitionPtr = std::shared_ptr<const FighterDefinition>;

inline std::string DisplayName(const FighterDefinitionPtr& f) { return f ? f->characterName : "none"; }

}  // namespace framework
