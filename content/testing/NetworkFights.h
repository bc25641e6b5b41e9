#pragma once
// Fights between the two in-process test peers of a network game.
#include <array>
#include <cstddef>

#include "content/fight/FightContent.h"
#include "framework/netcode/NetcodeTestKit.h"

namespace content::testing {

// Starts the network game on both peers and, on each, the fight of the roster's first two
// fighters (with their weapons when asked); the rounds, or nothing for a peer whose fight
// did not begin. Both fights are begun with the same options.
inline std::array<framework::FightRound*, 2> BeginRosterFights(framework::testing::TwoPeers& peers,
                                                               bool weapons = false, const FightOptions& options = {}) {
  const auto roster = FightRoster();
  peers.StartNetworkGame();
  std::array<framework::FightRound*, 2> rounds{};
  for (int i = 0; i < 2; ++i) {
    auto& fw = *peers.peer(i).fw;
    fw.SetPlayer(1, roster[0]);
    fw.SetPlayer(2, roster[1]);
    if (weapons) {
      fw.SetUseWeapon(1, true);
      fw.SetUseWeapon(2, true);
    }
    rounds[static_cast<std::size_t>(i)] = BeginFight(fw, options);
  }
  return rounds;
}

}  // namespace content::testing
