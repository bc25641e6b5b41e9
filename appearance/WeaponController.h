#pragma once
// A fighter's weapon: the moves it adds, the hand it sits in for each facing
// (a grip per hand), and showing or hiding it.
#include <glm/glm.hpp>

#include <vector>

#include "engine/Ref.h"
#include "engine/Transform.h"
#include "framework/fight/AppearanceHooks.h"

namespace appearance {

class WeaponController : public framework::FighterWeapon {
 public:
  glm::vec3 weaponPositionLeft{0, 0, 0};
  glm::vec3 weaponRotationLeft{0, 0, 0};  // Euler angles in degrees
  glm::vec3 weaponPositionRight{0, 0, 0};
  glm::vec3 weaponRotationRight{0, 0, 0};  // Euler angles in degrees
  engine::Ref<engine::Transform> weapon;   // the transform moved between the hands
  bool swapHand = false;
  std::vector<framework::MoveDefinition> moves;

  const std::vector<framework::MoveDefinition>& Moves() const override { return moves; }
  void Show();
  void Hide();
  void ShowWeapon(bool show) override { show ? Show() : Hide(); }
  // Facing 1 takes the right hand and -1 the left (swapHand exchanges them);
  // any other value leaves the weapon where it is.
  void Switch(std::int32_t mirror, engine::Transform& weaponAnchorLeft, engine::Transform& weaponAnchorRight) override;

  // "left", "right", or "none" while the weapon is in neither hand.
  const char* hand() const;
  void Inspect(engine::Inspector& in) const override;
};

}  // namespace appearance
