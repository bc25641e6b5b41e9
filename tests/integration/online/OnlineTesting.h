#pragma once
// What the online integration tests' game clients share: their screens made
// from a component type, and two clients meeting in a match through the relay.
#include <gtest/gtest.h>

#include <string>

#include "engine/Engine.h"
#include "framework/FightFramework.h"

namespace online::testing {

// A screen that is an object named `name` with a `Screen` component.
template <class Screen>
engine::Template<framework::FrameworkScreen> ScreenOf(std::string name) {
  return {name, [name](engine::Scene& s) -> framework::FrameworkScreen& { return s.CreateObject(name).AddComponent<Screen>(); }};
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

}  // namespace online::testing
