#pragma once
// A fighter's moves, by stance. Loading a stance rebuilds the move list: the
// stance's attack moves, followed by the weapon's moves when the fighter's
// side fights with its weapon.
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "framework/fight/AppearanceHooks.h"
#include "framework/fight/MoveDefinition.h"

namespace framework {

struct Stance {
  std::string stanceName;
  std::vector<MoveDefinition> attackMoves;
};

class MoveSet : public engine::Component {
 public:
  std::vector<Stance> stances;  // set in the fighter's template; stance 0 is loaded on waking

  // Loads another stance (ignored when out of range) and rebuilds the move list.
  void ChangeStance(int stance);
  int currentStance() const { return current_; }
  const std::vector<MoveDefinition>& moves() const { return moves_; }
  // The first move of the list for that button, or none.
  const MoveDefinition* FindMove(ButtonPress button) const;
  bool usesWeaponMoves() const { return weaponMoves_; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;

 private:
  void LoadStance(int stance);
  bool SideUsesWeapon() const;

  engine::Ref<FighterWeapon> weapon_;
  std::vector<MoveDefinition> moves_;
  int current_ = 0;
  bool weaponMoves_ = false;
};

}  // namespace framework
