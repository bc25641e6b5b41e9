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
  fw.screens[ScreenId::CharacterSelection] = selection::StockSelectionScreenTemplate(
      [](selection::StockCharacterSelectionScreen& s) { s.gameObject().AddComponent<shop::SelectionLocks>(); });
  auto owned = std::make_shared<shop::OwnedItems>();
  owned->offers = {{"character.b", 2, "B", 400, false},
                   {"costume.a", 0, "A's other costume", 150, false},
                   {"moves.a", 1, "A's weapon moves", 200, true}};
  engine.SetService(owned);
  fw.ShowScreen(ScreenId::CharacterSelection);
  fw.SetPlayer(1, fw.config.versusModeCharacters[0]);
  fw.SetCostumeIndex(1, 0);
  fw.SetUseWeapon(1, true);
  engine.RunFrames(12);

  // A shown label by its name and its parent's ("CharacterButton1/lock"), or its name alone.
  engine::GameObject& screen = fw.currentScreen()->gameObject();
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
  ASSERT_NE(label("CharacterButton1/lock"), nullptr);
  EXPECT_EQ(label("CharacterButton1/lock")->text, "LOCKED 400 coins");
  EXPECT_EQ(label("CharacterButton0/lock"), nullptr) << "nothing of A's is for sale as a fighter";
  ASSERT_NE(label("p1Lock"), nullptr);
  EXPECT_EQ(label("p1Lock")->text, "LOCKED 150 coins") << "the weapon moves are bought";

  owned->offers[0].owned = owned->offers[1].owned = true;
  engine.RunFrames(12);
  EXPECT_EQ(label("CharacterButton1/lock"), nullptr);
  EXPECT_EQ(label("p1Lock"), nullptr);
}

}  // namespace
