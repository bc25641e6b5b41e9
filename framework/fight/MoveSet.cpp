/*
 * Picks the moves a fighter can use from its stance and weapon, and keeps each list once it is
 * built. Awake and ChangeStance both end in LoadStance, which points list_ at one slot of lists_;
 * moves() and FindMove then read just that slot.
 */
#include "framework/fight/MoveSet.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "framework/fight/FighterController.h"

namespace framework {

void MoveSet::Awake() {
  // The weapon is taken before the first stance loads, while the whole model is still active.
  weapon_ = gameObject().GetComponentInChildren<FighterWeapon>();
  LoadStance(0);
}

void MoveSet::ChangeStance(int stance) {
  if (stance < 0 || static_cast<std::size_t>(stance) >= stances.size()) return;
  LoadStance(stance);
}

bool MoveSet::SideUsesWeapon() const {
  const auto* controller = gameObject().GetComponentInParent<FighterController>();
  // A move set with no controller above it counts as side 1.
  const int side = controller ? controller->side : 1;
  const auto* framework = FightFramework::Find(scene());
  return framework && framework->GetUseWeapon(side);
}

void MoveSet::LoadStance(int stance) {
  current_ = stance;
  // Asked again on each load, so a changed weapon flag takes effect at the next stance change.
  weaponMoves_ = weapon_ && SideUsesWeapon();
  // Stance 1 with the weapon gives 1 * 2 + 1 = 3, without it 2.
  const std::size_t at = static_cast<std::size_t>(stance) * 2 + (weaponMoves_ ? 1 : 0);
  // With no stances at all, stance 0 still gets a slot, holding at most the weapon's moves.
  if (at >= lists_.size()) {
    lists_.resize(std::max(at + 1, stances.size() * 2));
    made_.resize(lists_.size(), false);
  }
  list_ = at;
  if (made_[at]) return;
  made_[at] = true;
  auto& moves = lists_[at];
  if (static_cast<std::size_t>(stance) < stances.size()) {
    const auto& attacks = stances[static_cast<std::size_t>(stance)].attackMoves;
    moves.insert(moves.end(), attacks.begin(), attacks.end());
  }
  if (weaponMoves_) {
    const auto& extra = weapon_->Moves();
    moves.insert(moves.end(), extra.begin(), extra.end());
  }
}

const MoveDefinition* MoveSet::FindMove(ButtonPress button) const {
  for (const auto& m : moves())
    if (m.button == button) return &m;
  return nullptr;
}

void MoveSet::Inspect(engine::Inspector& in) const {
  in("currentStance", stances.empty() ? std::string("none") : stances[static_cast<std::size_t>(current_)].stanceName);
  std::vector<std::string> names;
  for (const auto& m : moves()) names.push_back(m.moveName);
  in("moves", names);
}

}  // namespace framework
