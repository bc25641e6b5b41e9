#pragma once
// On the selection screen, what the shop sells that the account has not
// bought: a lock and the price on a fighter's button, and a line under each
// side's costume for a costume or weapon moves still for sale. Shown only
// while the site's word on what the account owns is known (OwnedItems).
#include <string>

#include "engine/Component.h"

namespace shop {

// The shop's item of a fighter: "costume.ombra-lin", "moves.vela", "character.brisa-kade".
std::string ItemId(std::string_view kind, std::string_view fighterName);

class SelectionLocks : public engine::Component {
 public:
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;

 private:
  int locksShown_ = 0;
  int frames_ = 0;
};

}  // namespace shop
