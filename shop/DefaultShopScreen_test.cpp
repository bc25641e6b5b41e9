/*
 * Drives the shop screen through the framework's own screen flow and checks which panel is on, how
 * many rows each panel holds and when pauses arrive. The fixture registers a factory for the shop
 * and one for the main menu; Show() makes the framework present the shop, which BuildScreen
 * assembles with its three panels switched off. Tests then change category, pause, hide or
 * destroy, and read the state back through Visible, Rows and the pause counter.
 */
#include "shop/DefaultShopScreen.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"

namespace {

using shop::ShopCategory;

// Counts the pause reactions that reach it.
class RecordingShopScreen : public shop::DefaultShopScreen {
 public:
  int pauses = 0;
  void OnGamePaused(bool isPaused) override {
    ++pauses;
    DefaultShopScreen::OnGamePaused(isPaused);
  }
};

// Member order matters: scene and fw are references obtained from engine, so engine must be
// constructed before them.
struct DefaultShopScreenTest : ::testing::Test {
  engine::Engine engine;
  engine::Scene& scene = engine.CreateScene("menus");
  framework::FightFramework& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  // BuildScreen reads this when the factory runs, so a test has to set it before calling Show().
  bool specialMovesInitialized = false;

  DefaultShopScreenTest() {
    fw.screens[framework::ScreenId::Shop] = {
        "ShopScreen", [this](engine::Scene& s) -> framework::FrameworkScreen& { return BuildScreen(s); }};
    fw.screens[framework::ScreenId::MainMenu] = {
        "MainMenu", [](engine::Scene& s) -> framework::FrameworkScreen& {
          return s.CreateObject("MainMenu").AddComponent<framework::FrameworkScreen>();
        }};
  }

  static shop::ShopData& Row(engine::Scene& s) { return s.CreateObject("ShopData").AddComponent<shop::ShopData>(); }
  // The panel starts inactive, so a panel seen as shown was switched on by the screen. Its
  // contentParent starts without children, which lets Rows count exactly the rows added later.
  static shop::Shop& Panel(engine::Scene& s, const char* name, engine::Transform& parent, bool initialized) {
    engine::GameObject& o = s.CreateObject(name, &parent);
    auto& panel = o.AddComponent<shop::Shop>();
    panel.initialized = initialized;
    panel.contentParent = s.CreateObject("contentParent", &o.transform()).transform();
    panel.shopDataPrefab = {"ShopData", Row};
    o.SetActive(false);
    return panel;
  }
  framework::FrameworkScreen& BuildScreen(engine::Scene& s) {
    engine::GameObject& root = s.CreateObject("ShopScreen");
    auto& screen = root.AddComponent<RecordingShopScreen>();
    screen.Costumes = Panel(s, "Costumes", root.transform(), false);
    screen.SpecialMoves = Panel(s, "SpecialMoves", root.transform(), specialMovesInitialized);
    screen.Characters = Panel(s, "Characters", root.transform(), false);
    return screen;
  }
  // The cast relies on BuildScreen creating a RecordingShopScreen; tests need that type to read
  // pauses.
  RecordingShopScreen& Show() {
    EXPECT_TRUE(fw.ShowScreen(framework::ScreenId::Shop));
    return *dynamic_cast<RecordingShopScreen*>(fw.currentScreen());
  }
  static std::size_t Rows(const engine::Ref<shop::Shop>& panel) { return panel->contentParent->childCount(); }
  // Reads the panel's own active flag, the one ShowCategory sets, not whether its parents are
  // active too.
  static bool Shown(const engine::Ref<shop::Shop>& panel) { return panel->gameObject().activeSelf(); }
  // Which panels are shown, as "CSH" flags: costumes, special moves, characters.
  static std::string Visible(const shop::DefaultShopScreen& s) {
    return std::string(Shown(s.Costumes) ? "C" : "-") + (Shown(s.SpecialMoves) ? "S" : "-") +
           (Shown(s.Characters) ? "H" : "-");
  }
};

// OnShow activates the costume panel without calling Initialize, hence no row. Choosing Costumes
// again returns early in ChangeCategory, since that is already the category, so it adds none
// either.
TEST_F(DefaultShopScreenTest, ShowingTheScreenShowsTheCostumePanelWithoutCreatingARow) {
  auto& screen = Show();
  EXPECT_TRUE(screen.IsVisible());
  EXPECT_EQ(Visible(screen), "C--");
  EXPECT_EQ(screen.currentObject, screen.Costumes);
  EXPECT_EQ(screen.shopCategory, ShopCategory::Costumes);
  EXPECT_EQ(Rows(screen.Costumes), 0u);
  EXPECT_TRUE(screen.listeningToPause());

  screen.ChangeCategory(ShopCategory::Costumes);
  EXPECT_EQ(Visible(screen), "C--");
  EXPECT_EQ(Rows(screen.Costumes), 0u) << "the category already chosen changes nothing";
}

// The first switch gives special moves its row and the second gives costumes its row. The third
// initializes special moves again and must leave it at one row; characters stays at zero until it
// is chosen.
TEST_F(DefaultShopScreenTest, SwitchingBackAndForthCreatesOneRowPerPanel) {
  auto& screen = Show();
  for (ShopCategory c : {ShopCategory::SpecialMoves, ShopCategory::Costumes, ShopCategory::SpecialMoves})
    screen.ChangeCategory(c);
  EXPECT_EQ(Visible(screen), "-S-");
  EXPECT_EQ(screen.currentObject, screen.SpecialMoves);
  EXPECT_EQ(Rows(screen.SpecialMoves), 1u);
  EXPECT_EQ(Rows(screen.Costumes), 1u);
  EXPECT_EQ(Rows(screen.Characters), 0u);
  screen.ChangeCategory(ShopCategory::Characters);
  EXPECT_EQ(Visible(screen), "--H");
  EXPECT_EQ(Rows(screen.Characters), 1u);
}

// Same switches as the test before, but with the panel's initialized flag already set, so
// Initialize has to leave its content empty.
TEST_F(DefaultShopScreenTest, APanelInitializedInTheSceneNeverReceivesACopiedRow) {
  specialMovesInitialized = true;
  auto& screen = Show();
  for (ShopCategory c : {ShopCategory::SpecialMoves, ShopCategory::Costumes, ShopCategory::SpecialMoves})
    screen.ChangeCategory(c);
  EXPECT_EQ(Visible(screen), "-S-");
  EXPECT_EQ(Rows(screen.SpecialMoves), 0u);
}

// ETC has no panel of its own: ShowCategory turns the current panel off, finds no next one and
// turns the same panel on again. Only shopCategory changes, so a later real category still
// switches normally.
TEST_F(DefaultShopScreenTest, ETCKeepsThePreviousPanelUntilARealCategoryIsChosen) {
  auto& screen = Show();
  screen.ChangeCategory(ShopCategory::Characters);
  screen.ChangeCategory(ShopCategory::ETC);
  EXPECT_EQ(screen.shopCategory, ShopCategory::ETC);
  EXPECT_EQ(Visible(screen), "--H");
  EXPECT_EQ(screen.currentObject, screen.Characters);
  screen.ChangeCategory(ShopCategory::SpecialMoves);
  EXPECT_EQ(Visible(screen), "-S-");

  // ETC straight after the screen is shown keeps the costume panel.
  fw.ShowScreen(framework::ScreenId::MainMenu);
  // OnShow has just made the costume panel current, so that is the one ETC brings back.
  auto& again = Show();
  again.ChangeCategory(ShopCategory::ETC);
  EXPECT_EQ(Visible(again), "C--");
}

TEST_F(DefaultShopScreenTest, ThePauseReachesTheScreenOnlyWhileItIsShown) {
  auto& screen = Show();
  // The Ref turns empty once its object is destroyed, so it can be tested at the end, when the
  // plain reference may no longer be used.
  engine::Ref<RecordingShopScreen> ref(screen);
  fw.PauseGame(true);
  fw.PauseGame(false);
  EXPECT_EQ(screen.pauses, 2);
  EXPECT_EQ(Visible(screen), "C--") << "pausing has no visible effect";
  EXPECT_EQ(fw.OnGamePaused.size(), 1u);

  fw.ShowScreen(framework::ScreenId::MainMenu);
  EXPECT_FALSE(screen.listeningToPause());
  EXPECT_EQ(fw.OnGamePaused.size(), 0u);
  fw.PauseGame(true);
  // Still 2: the third pause found no listener. This has to be read before the next frame runs,
  // because the screen is gone after it.
  EXPECT_EQ(screen.pauses, 2);
  engine.RunFrames(1);
  EXPECT_FALSE(ref) << "the flow destroys the hidden screen";
}

// The object is destroyed through the scene, not by showing another screen, so the listener must
// go away without a screen change.
TEST_F(DefaultShopScreenTest, AScreenDestroyedWithoutBeingHiddenStopsListening) {
  auto& screen = Show();
  scene.Destroy(screen.gameObject());
  engine.RunFrames(1);
  EXPECT_EQ(fw.OnGamePaused.size(), 0u);
  fw.PauseGame(true);  // must not reach the destroyed screen
}

TEST_F(DefaultShopScreenTest, ShownTwiceWithoutAHideListensOnce) {
  auto& screen = Show();
  // Show() has already led to one OnShow; this is the second. Two registrations would make the
  // single pause below count as 2.
  screen.OnShow();
  fw.PauseGame(true);
  EXPECT_EQ(screen.pauses, 1);
}

// The two equal texts have different sources: the first is the name of the enum value, the second
// the name Panel gave the object.
TEST_F(DefaultShopScreenTest, TheInspectorShowsTheCategoryByName) {
  auto& screen = Show();
  screen.ChangeCategory(ShopCategory::SpecialMoves);
  EXPECT_EQ(engine::ToText(screen.shopCategory), "SpecialMoves");
  EXPECT_EQ(engine::ToText(screen.currentObject), "SpecialMoves");
}

}  // namespace
