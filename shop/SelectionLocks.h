#pragma once
// On the selection screen, what the shop sells that the account has not
// bought: a lock and the price on a fighter's button, and a line under each
// side's costume for a costume or weapon moves still for sale; and the
// selection rules' view of it, so that a locked item cannot be confirmed.
// Locked is only what the site's word on the account (OwnedItems) says is
// for sale and not owned: what the site does not sell is free.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/Component.h"
#include "framework/FighterDefinition.h"
#include "selection/CharacterSelectionScreen.h"

namespace shop {

// The shop's item of a fighter: "costume.ombra-lin", "moves.vela", "character.brisa-kade".
std::string ItemId(std::string_view kind, std::string_view fighterName);
// The item that sells this part of a fighter.
std::string ItemId(selection::ShopItem item, const framework::FighterDefinition& fighter);

struct OwnedItems;
// The price of the item when it is for sale and not owned; none else (also without a word from the site).
std::optional<std::int64_t> LockedPrice(const OwnedItems* owned, selection::ShopItem item,
                                        const framework::FighterDefinition& fighter);

// Sits on the selection screen's object: hands the screen's rules the
// account's locks when it wakes, and shows them.

class SelectionLocks : public engine::Component {
 public:
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;
  void Update() override;

 private:
  int locksShown_ = 0;
  int frames_ = 0;
};

}  // namespace shop
