#pragma once
// What the online integration tests share: the relay on the test's clock, the
// clients' screens made from a component type, and two clients meeting in a match.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "relay/Relay.h"

namespace online::testing {

// A screen that is an object named `name` with a `Screen` component.
template <class Screen>
engine::Template<framework::FrameworkScreen> ScreenOf(std::string name) {
  return {name, [name](engine::Scene& s) -> framework::FrameworkScreen& {
            return s.CreateObject(name).AddComponent<Screen>();
          }};
}

// `relay`, started on a free loopback port, on the test's clock `now` (seconds).
inline void StartRelay(std::unique_ptr<relay::Relay>& relay, const double& now) {
  relay::RelayOptions options;
  options.listen = "127.0.0.1:0";
  options.clock = [&now] { return now; };
  relay = std::make_unique<relay::Relay>(options);
  ASSERT_TRUE(relay->Start()) << relay->Error();
}

// Both meet: ann searches first and creates the match, bob joins it, until both
// show the character selection. `runUntil(done, frames)` runs the test's frames
// until `done` holds or `frames` have run, and says whether it holds.
template <class Client, class RunUntil>
void Meet(Client& ann, Client& bob, RunUntil runUntil) {
  ASSERT_TRUE(runUntil([&] { return ann.realtime->InLobby() && bob.realtime->InLobby(); }, 600));
  ann.OpenOnlinePlay();
  ASSERT_TRUE(runUntil([&] { return ann.backend().IsServer(); }, 50 * 20));
  ASSERT_TRUE(runUntil([&] { return !bob.realtime->RoomList().empty(); }, 300));
  bob.OpenOnlinePlay();
  ASSERT_TRUE(runUntil([&] { return ann.selectionScreen() && bob.selectionScreen(); }, 300));
}

// Once met, ann (side 1) picks the fighter at `annFighter` and bob (side 2) the one
// at `bobFighter`, both are ready, bob confirms the stage and then ann, until both
// fight.
template <class Client, class RunUntil>
void PickAndFight(Client& ann, Client& bob, int annFighter, int bobFighter, RunUntil runUntil) {
  ann.selectionScreen()->TrySelectCharacter(annFighter, 1);
  bob.selectionScreen()->TrySelectCharacter(bobFighter, 2);
  ASSERT_TRUE(runUntil(
      [&] { return ann.selectionScreen()->player2Character && bob.selectionScreen()->player1Character; }, 600));
  ann.selectionScreen()->TrySetReady(1, 1);
  bob.selectionScreen()->TrySetReady(1, 2);
  ASSERT_TRUE(runUntil([&] { return ann.stageScreen() && bob.stageScreen(); }, 50 * 10));
  bob.stageScreen()->StartFight();
  ASSERT_TRUE(runUntil([&] { return ann.stageScreen() && ann.stageScreen()->p2Confirmed; }, 300));
  ann.stageScreen()->StartFight();
  ASSERT_TRUE(runUntil([&] { return ann.round() && bob.round(); }, 600));
}

// One frame of side 1 walking in on a side 2 that stands still, jabbing
// every eighth frame once close: `frame()` runs the frame.
template <class Client, class Frame>
void WalkInAndJab(Client& ann, int f, Frame frame) {
  auto& input = ann.engine.input();
  const auto* r = ann.round();
  const bool far = r && r->fighter2->transform().position().x - r->fighter1->transform().position().x > 0.9f;
  if (far)
    input.PressKey("right");
  else
    input.ReleaseKey("right");
  const bool jab = !far && f % 8 == 0;
  if (jab) input.PressKey("z");
  frame();
  if (jab) input.ReleaseKey("z");
}

}  // namespace online::testing
