/*
 * Supplies the fighters of the selection scene: the fight's own roster where
 * FG_SELECTION_WITH_FIGHT is defined, otherwise a placeholder list put together here from names,
 * file keys, costumes and weapons.
 */
#include "content/selection/SelectionRoster.h"

#include <string>

#include "engine/Scene.h"
#include "framework/fight/MoveDefinition.h"
#include "render/Render.h"
#ifdef FG_SELECTION_WITH_FIGHT
#include "content/fight/FightContent.h"
#endif

namespace content {

namespace {

// The name is captured by value because the function runs after this parameter is gone. The object
// it creates gets a name and no components.
engine::ObjectTemplate Look(std::string name) {
  return {name, [name](engine::Scene& scene) -> engine::GameObject& { return scene.CreateObject(name); }};
}

// The key prefixes the assets, as in "vela_select" and "vela_portrait". An empty weapon name
// leaves the weapon pointer unset.
framework::FighterDefinitionPtr Fighter(const std::string& name, const std::string& key,
                                        const std::vector<std::string>& costumes, const std::string& weapon) {
  auto f = std::make_shared<framework::FighterDefinition>();
  f->characterName = name;
  f->selectionSound = framework::MakeClip(key + "_select");
  f->portrait = render::MakePicture(key + "_portrait", 256, 256);
  f->model = Look(name + " model");
  for (const auto& c : costumes) f->alternativeCostumes.push_back({c, Look(name + " model (" + c + ")")});
  if (!weapon.empty()) f->weapon = std::make_shared<framework::WeaponDefinition>(framework::WeaponDefinition{weapon});
  return f;
}

}  // namespace

// Each call makes new definitions, so compare fighters of two calls by characterName, not by
// pointer.
std::vector<framework::FighterDefinitionPtr> PlaceholderRoster() {
  return {
      Fighter("Vela", "vela", {"Crimson", "Midnight"}, "Twin Fans"),
      Fighter("Mirou", "mirou", {"Winter Coat"}, ""),
      Fighter("Ombra Lin", "ombra_lin", {}, "Staff"),
      Fighter("Brisa Kade", "brisa_kade", {"Sailor", "Storm", "Gold"}, ""),
  };
}

std::vector<framework::FighterDefinitionPtr> SelectionRoster() {
#ifdef FG_SELECTION_WITH_FIGHT
  return FightRoster();
#else
  return PlaceholderRoster();
#endif
}

}  // namespace content
