/*
 * Runs the real selection screen on a virtual clock with the locks component attached, and checks
 * both the labels it shows and the confirmations the screen refuses. Each test puts the component
 * into the screen's template, sets an OwnedItems service on the engine, then shows the character
 * selection and drives it with the requests a player would make. The offers and the game mode are
 * set before the screen is shown. The first test covers the labels, the second one item at a time
 * against confirming, the third which sides the locks bind.
 */
#include "shop/SelectionLocks.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "framework/FightFramework.h"
#include "selection/SelectionTestKit.h"
#include "selection/StockSelectionLayout.h"
#include "shop/ShopAccount.h"

namespace {

using framework::ScreenId;

TEST(SelectionLocksTest, WhatTheAccountHasNotBoughtShowsLockedWithItsPriceUntilBought) {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("selection");
  auto& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  fw.gameMode = framework::GameMode::VersusMode;
  selection::testing::UseRoster(fw, selection::testing::Roster());  // A (two costumes, a weapon), B, C
  selection::testing::AddTargetScreens(fw);
  // The component is added while the template builds the screen, so it is in place on the screen's
  // object when ShowScreen brings the screen up.
  fw.screens[ScreenId::CharacterSelection] = selection::StockSelectionScreenTemplate(
      [](selection::StockCharacterSelectionScreen& s) { s.gameObject().AddComponent<shop::SelectionLocks>(); });
  auto owned = std::make_shared<shop::OwnedItems>();
  // The order matters further down: offers 0 and 1 are marked as bought by their index, while
  // offer 2 is owned from the start and must not show as locked.
  owned->offers = {{"character.b", 2, "B", 400, false},
                   {"costume.a", 0, "A's other costume", 150, false},
                   {"moves.a", 1, "A's weapon moves", 200, true}};
  // The test keeps its own pointer to the same object, so a later edit through `owned` changes
  // what the engine's service holds without setting it again.
  engine.SetService(owned);
  fw.ShowScreen(ScreenId::CharacterSelection);
  // Side 1 chooses A in its first costume with the weapon.
  auto& chooser = *fw.currentScreen()->gameObject().GetComponent<selection::StockCharacterSelectionScreen>();
  // After these three requests side 1 holds an unsold costume for 150 and weapon moves for 200
  // that are already owned. The line under the side must therefore name 150, and neither 200 nor
  // the sum of 350.
  chooser.TrySelectCharacter(0, 1);
  chooser.TrySelectCostume(selection::requests::kNextCostume, 1);
  chooser.TrySelectWeapon(selection::requests::kWeapon, 1);
  engine.RunFrames(12);

  // A shown label by its name and its parent's ("CharacterButton1/lock"), or its name alone.
  engine::GameObject& screen = fw.currentScreen()->gameObject();
  // Splits "CharacterButton1/lock" at the slash into the parent "CharacterButton1" and the name
  // "lock". Without a slash, as in "p1Lock", the parent stays empty and is not compared. Several
  // buttons may carry a child named "lock", so the parent tells them apart. A null result means
  // that no such label is shown.
  auto label = [&](const std::string& path) -> const ui::Text* {
    const auto slash = path.find('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (auto* t : screen.GetComponentsInChildren<ui::Text>(false))
      if (t->gameObject().name() == name &&
          (parent.empty() || (t->transform().parent() && t->transform().parent()->gameObject().name() == parent)))
        return t;
    return nullptr;
  };
  // An assertion and not an expectation, because the next line reads through the pointer.
  ASSERT_NE(label("CharacterButton1/lock"), nullptr);
  EXPECT_EQ(label("CharacterButton1/lock")->text, "LOCKED 400 coins");
  EXPECT_EQ(label("CharacterButton0/lock"), nullptr) << "nothing of A's is for sale as a fighter";
  ASSERT_NE(label("p1Lock"), nullptr);
  EXPECT_EQ(label("p1Lock")->text, "LOCKED 150 coins") << "the weapon moves are bought";

  // Buys fighter and costume behind the component's back: nothing but the service's data changes.
  // The labels can only go if the locks are read from the service again during the frames that
  // follow.
  owned->offers[0].owned = owned->offers[1].owned = true;
  engine.RunFrames(12);
  EXPECT_EQ(label("CharacterButton1/lock"), nullptr);
  EXPECT_EQ(label("p1Lock"), nullptr);
}

// A fighter, a costume or weapon moves the shop sells and the account has
// not bought can be picked but not confirmed; owned or not for sale, it can.
TEST(SelectionLocksTest, ALockedItemCannotBeConfirmedAndAnOwnedOneCan) {
  using selection::requests::kNextCostume;
  using selection::requests::kReady;
  using selection::requests::kWeapon;
  // One item is for sale in each case, so a refusal to confirm can have no other cause. In the
  // cases for a costume or weapon moves the fighter is A, which is not for sale itself.
  const struct {
    const char* item;  // the one item for sale
    int fighter;       // what side 1 picks: the fighter (A or B), a costume, the weapon
    bool costume, weapon;
  } cases[] = {
      {"character.b", 1, false, false},
      {"costume.a", 0, true, false},
      {"moves.a", 0, false, true},
  };
  for (const auto& c : cases) {
    // Three cases, each not owned and owned, make six runs. Every run builds a new engine, so no
    // choice or ready state carries over from the run before.
    for (bool owned : {false, true}) {
      SCOPED_TRACE(std::string(c.item) + (owned ? " owned" : " not owned"));
      engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
      engine.CreateScene("selection");
      auto& fw = engine.activeScene()->CreateObject("FightFramework").AddComponent<framework::FightFramework>();
      fw.gameMode = framework::GameMode::VersusMode;
      selection::testing::UseRoster(fw, selection::testing::Roster());
      selection::testing::AddTargetScreens(fw);
      fw.screens[ScreenId::CharacterSelection] = selection::StockSelectionScreenTemplate(
          [](selection::StockCharacterSelectionScreen& s) { s.gameObject().AddComponent<shop::SelectionLocks>(); });
      auto items = std::make_shared<shop::OwnedItems>();
      // The category stays 0 even for the fighter and the weapon moves. The results expected below
      // thus need the lock to follow from the item's id, not from its category.
      items->offers = {{c.item, 0, "item", 150, owned}};
      engine.SetService(items);
      fw.ShowScreen(ScreenId::CharacterSelection);
      auto& screen = *fw.currentScreen()->gameObject().GetComponent<selection::StockCharacterSelectionScreen>();

      screen.TrySelectCharacter(c.fighter, 1);
      if (c.costume) screen.TrySelectCostume(kNextCostume, 1);
      if (c.weapon) screen.TrySelectWeapon(kWeapon, 1);
      screen.TrySetReady(kReady, 1);
      // Ready exactly when the item is owned: the request is made in both runs, and only the
      // offer's `owned` flag differs.
      EXPECT_EQ(screen.p1IsReady, owned);
      EXPECT_EQ(screen.p1LockedLine, owned ? "" : "Locked: buy it in the shop for 150 coins");
      // A failure here ends the whole test, not just this run, as the next line needs the text
      // object.
      ASSERT_TRUE(screen.p1LockedText);
      EXPECT_EQ(screen.p1LockedText->gameObject().activeSelf(), !owned) << "the line shows while it holds";
      // With the item owned the side is ready by now, so there is no refusal to undo.
      if (owned) continue;
      // Back to what is free, the side may confirm: the line goes with the change.
      if (c.costume) screen.TrySelectCostume(-kNextCostume, 1);
      // The negated request takes back the step made above. When the fighter itself is the locked
      // item, the side moves from B to A, index 0, which this run does not sell.
      if (c.weapon) screen.TrySelectWeapon(-kWeapon, 1);
      if (!c.costume && !c.weapon) screen.TrySelectCharacter(0, 1);
      EXPECT_EQ(screen.p1LockedLine, "");
      // The same request as the refused one, to show that a refusal does not stick once the choice
      // is free.
      screen.TrySetReady(kReady, 1);
      EXPECT_TRUE(screen.p1IsReady);
    }
  }
}

// Side 2 is the player's own only in a versus of two players: the computer may
// fight as any fighter, also when it plays both sides to be watched.
TEST(SelectionLocksTest, TheLocksBindTheSidesAPlayerPlays) {
  // `side1` and `side2` say whether the locks bind that side. The training room case keeps
  // TwoPlayers on purpose: side 2 is still free there, so the number of players alone does not
  // decide it.
  const struct {
    framework::GameMode mode;
    framework::VersusPlayers players;
    bool side1, side2;
  } cases[] = {
      {framework::GameMode::VersusMode, framework::VersusPlayers::TwoPlayers, true, true},
      {framework::GameMode::VersusMode, framework::VersusPlayers::AgainstComputer, true, false},
      {framework::GameMode::VersusMode, framework::VersusPlayers::ComputerAgainstComputer, false, false},
      {framework::GameMode::TrainingRoom, framework::VersusPlayers::TwoPlayers, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(framework::EnumName(c.mode)) + " " + std::string(framework::EnumName(c.players)));
    engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
    engine.CreateScene("selection");
    auto& fw = engine.activeScene()->CreateObject("FightFramework").AddComponent<framework::FightFramework>();
    // Mode and players are set before the screen is shown, so the screen and its locks start out
    // with them.
    fw.gameMode = c.mode;
    fw.versusPlayers = c.players;
    selection::testing::UseRoster(fw, selection::testing::Roster());
    selection::testing::AddTargetScreens(fw);
    fw.screens[ScreenId::CharacterSelection] = selection::StockSelectionScreenTemplate(
        [](selection::StockCharacterSelectionScreen& s) { s.gameObject().AddComponent<shop::SelectionLocks>(); });
    auto items = std::make_shared<shop::OwnedItems>();
    items->offers = {{"character.b", 2, "B", 400, false}};
    engine.SetService(items);
    fw.ShowScreen(ScreenId::CharacterSelection);
    auto& screen = *fw.currentScreen()->gameObject().GetComponent<selection::StockCharacterSelectionScreen>();
    // Both sides pick B, the one fighter for sale at 400 and not owned. A bound side must stay
    // unready, a free one gets ready.
    screen.TrySelectCharacter(1, 1);
    screen.TrySetReady(selection::requests::kReady, 1);
    EXPECT_EQ(screen.p1IsReady, !c.side1);
    screen.TrySelectCharacter(1, 2);
    screen.TrySetReady(selection::requests::kReady, 2);
    // A closing screen counts as confirmed too. With the computer on both sides, side 1 is ready
    // already, so side 2's request can complete the selection.
    EXPECT_EQ(screen.p2IsReady || screen.closing, !c.side2);
  }
}

}  // namespace
