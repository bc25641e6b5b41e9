/*
 * Moves the weapon transform between two hand anchors by facing and gives it that hand's grip. The
 * current hand is not stored: hand() reads it back from the parent's name, so it reports a hand
 * only for anchors named weaponAnchorLeft and weaponAnchorRight.
 */
#include "appearance/WeaponController.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/GameObject.h"
#include "engine/Inspector.h"

namespace appearance {

void WeaponController::Show() { gameObject().SetActive(true); }
void WeaponController::Hide() { gameObject().SetActive(false); }

void WeaponController::Switch(std::int32_t mirror, engine::Transform& weaponAnchorLeft,
                              engine::Transform& weaponAnchorRight) {
  bool right;
  if (mirror == 1)
    right = !swapHand;
  else if (mirror == -1)
    right = swapHand;
  else
    return;
  // weapon must be set for a facing of 1 or -1; other values have returned before this.
  engine::Transform& w = *weapon;
  // Local values are kept; the world placement is not.
  w.SetParent(right ? &weaponAnchorRight : &weaponAnchorLeft, false);
  w.SetLocalScale({1, 1, 1});
  // Position and rotation are relative to the parent, so they describe the grip only once the new
  // hand is the parent.
  w.SetLocalPosition(right ? weaponPositionRight : weaponPositionLeft);
  w.SetLocalRotation(glm::quat(glm::radians(right ? weaponRotationRight : weaponRotationLeft)));
}

const char* WeaponController::hand() const {
  const engine::Transform* w = weapon.get();
  const engine::Transform* parent = w ? w->parent() : nullptr;
  if (!parent) return "none";
  if (parent->gameObject().name() == "weaponAnchorLeft") return "left";
  if (parent->gameObject().name() == "weaponAnchorRight") return "right";
  return "none";
}

void WeaponController::Inspect(engine::Inspector& in) const {
  in("hand", hand());
  in("holder", weapon ? weapon->parent() : nullptr);
  in("shown", gameObject().activeSelf());
  in("swapHand", swapHand);
  std::vector<std::string> names;
  for (const auto& m : moves) names.push_back(m.moveName);
  in("moves", names);
}

}  // namespace appearance
