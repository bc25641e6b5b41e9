/*
 * Checks one item row and the panel that holds such rows, on a bare engine scene whose objects are
 * built by hand. MakeRow is called directly for the row test and also serves as the panel's
 * template, so both use the same wiring. The panel tests call Initialize themselves and then look
 * at the container's children.
 */
#include "shop/Shop.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "shop/ShopData.h"

namespace {

struct ShopTest : ::testing::Test {
  engine::Engine engine;
  // Declared after engine, which has to exist before it can create the scene.
  engine::Scene& scene = engine.CreateScene("shop");

  // Static and given its scene, so that it can be handed over as the builder in shopDataPrefab.
  static shop::ShopData& MakeRow(engine::Scene& s) {
    engine::GameObject& row = s.CreateObject("ShopData");
    auto& data = row.AddComponent<shop::ShopData>();
    data.ShopTitle = s.CreateObject("ShopTitle", &row.transform()).AddComponent<ui::Text>();
    data.ShopImage = s.CreateObject("ShopImage", &row.transform()).AddComponent<ui::Image>();
    data.CostText = s.CreateObject("CostText", &row.transform()).AddComponent<ui::Text>();
    data.UnlockImage = s.CreateObject("UnlockImage", &row.transform());
    return data;
  }
  shop::Shop& Panel(bool initialized = false) {
    engine::GameObject& panel = scene.CreateObject("SpecialMoves");
    auto& s = panel.AddComponent<shop::Shop>();
    s.initialized = initialized;
    s.contentParent = scene.CreateObject("contentParent", &panel.transform()).transform();
    s.shopDataPrefab = {"ShopData", MakeRow};
    return s;
  }
};

TEST_F(ShopTest, ARowShowsItsItemUnchangedAndTheMarkerOnlyWhenUnlocked) {
  shop::ShopData& row = MakeRow(scene);
  auto picture = render::MakePicture("costume", 64, 64);
  row.Initialize("  Night <b>Dress</b> ", picture, "1,200 coins", true);
  EXPECT_EQ(row.ShopTitle->text, "  Night <b>Dress</b> ");
  EXPECT_EQ(row.ShopImage->picture, picture);
  EXPECT_EQ(row.CostText->text, "1,200 coins");
  EXPECT_TRUE(row.UnlockImage->activeSelf());
  // The same row again: the new values must replace the picture and hide the marker left by the
  // first call.
  row.Initialize("Kick", nullptr, "", false);
  EXPECT_FALSE(row.UnlockImage->activeSelf());
  EXPECT_EQ(row.ShopImage->picture, nullptr);
}

TEST_F(ShopTest, ThePanelCopiesItsRowUnderTheContainerOnlyOnce) {
  shop::Shop& panel = Panel();
  panel.Initialize();
  panel.Initialize();
  EXPECT_TRUE(panel.initialized);
  ASSERT_EQ(panel.contentParent->childCount(), 1u);
  EXPECT_NE(panel.contentParent->GetChild(0).gameObject().GetComponent<shop::ShopData>(), nullptr);
}

TEST_F(ShopTest, APanelInitializedInTheSceneNeverGetsACopiedRow) {
  shop::Shop& panel = Panel(true);
  panel.Initialize();
  EXPECT_EQ(panel.contentParent->childCount(), 0u);
}

TEST_F(ShopTest, SetActiveShowsAndHidesTheWholePanel) {
  shop::Shop& panel = Panel();
  panel.Initialize();
  panel.SetActive(false);
  EXPECT_FALSE(panel.gameObject().activeSelf());
  // The row is hidden through its parent, so the check asks for the hierarchy state and not the
  // row's own flag.
  EXPECT_FALSE(panel.contentParent->GetChild(0).gameObject().activeInHierarchy());
  panel.SetActive(true);
  EXPECT_TRUE(panel.contentParent->GetChild(0).gameObject().activeInHierarchy());
}

TEST_F(ShopTest, APanelWithoutATemplateSaysSoAndStaysUninitialized) {
  shop::Shop& panel = Panel();
  panel.shopDataPrefab = {};
  // Capturing starts before Initialize, which is the call that logs the error.
  engine::LogCapture log(engine.log());
  panel.Initialize();
  EXPECT_FALSE(panel.initialized);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Shop: panel SpecialMoves has no row template"));
}

}  // namespace
