#pragma once
// A fighter's moves, by stance. Loading a stance rebuilds the move list: the
// stance's attack moves, followed by the weapon's moves when the fighter's
// side fights with its weapon.
#include <cstddef>
#include <optional>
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
  // Set in the fighter's template, before it wakes; stance 0 is loaded on waking.
  std::vector<Stance> stances;

  // Loads another stance (ignored when out of range) and rebuilds the move list.
  void ChangeStance(int stance);
  int currentStance() const { return current_; }
  const std::vector<MoveDefinition>& moves() const { return list_ ? lists_[*list_] : none_; }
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
  // The move list of each stance, without and with the weapon's moves (at
  // stance * 2 + 1), made the first time it is loaded, so that a stance
  // changed in the fight copies no move.
  std::vector<std::vector<MoveDefinition>> lists_;
  std::vector<bool> made_;
  std::optional<std::size_t> list_;
  std::vector<MoveDefinition> none_;  // before the first stance loads
  int current_ = 0;
  bool weaponMoves_ = false;
};

}  // namespace framework
