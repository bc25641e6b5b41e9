#include "selection/StockCharacterSelectionScreen.h"

#include <gtest/gtest.h>

#include "framework/fight/AppearanceHooks.h"
#include "selection/SelectionTestKit.h"
#include "selection/StockSelectionLayout.h"

using namespace selection;
using framework::GameMode;
using framework::ScreenId;

namespace {

struct StockTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("stock");
  framework::FightFramework& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  testkit::SoundLog sounds{fw};

  StockCharacterSelectionScreen& Show(GameMode mode, std::function<void(StockCharacterSelectionScreen&)> configure = {},
                                      std::vector<framework::FighterDefinitionPtr> roster = testkit::Roster()) {
    fw.gameMode = mode;
    testkit::UseRoster(fw, roster);
    testkit::AddTargetScreens(fw);
    fw.screens[ScreenId::CharacterSelection] = StockSelectionScreenTemplate([configure](StockCharacterSelectionScreen& s) {
      s.moveCursorSound = framework::MakeClip("move");
      s.selectSound = framework::MakeClip("select");
      s.cancelSound = framework::MakeClip("cancel");
      if (configure) configure(s);
    });
    fw.ShowScreen(ScreenId::CharacterSelection);
    engine.Frame();
    sounds.Take();
    return *static_cast<StockCharacterSelectionScreen*>(fw.currentScreen());
  }
  bool Shown(const std::string& name) const { return scene.Find(name) != nullptr; }
  void Click(const std::string& name) {
    auto* o = scene.Find(name);
    ASSERT_NE(o, nullptr) << name << " is not shown";
    ASSERT_TRUE(o->GetComponent<ui::Button>()->Click()) << name;
  }
  std::string TextOf(const std::string& name) const { return scene.Find(name)->GetComponent<ui::Text>()->text; }
  void Press(const std::string& key) {
    engine.input().PressKey(key);
    engine.Frame();
    engine.input().ReleaseKey(key);
    engine.Frame();
  }
};

TEST_F(StockTest, ControlsShowWhatEachSideMayDoNext) {
  auto& s = Show(GameMode::VersusMode);
  for (const char* name : {"p1CostumeSelector", "p1WeaponToggle", "p1ReadyButton", "p1CancelButton", "p2CostumeSelector"})
    EXPECT_FALSE(Shown(name)) << name << " without a fighter";
  EXPECT_EQ(TextOf("p1NameText"), "A");
  EXPECT_EQ(TextOf("p2NameText"), "B") << "side 2's default fighter";
  EXPECT_EQ(TextOf("p1NicknameText"), "") << "no nicknames outside a network game";

  Click("CharacterButton0");
  EXPECT_TRUE(Shown("p1CostumeSelector"));
  EXPECT_TRUE(Shown("p1WeaponToggle")) << "A carries a weapon";
  EXPECT_FALSE(Shown("p1WeaponCheckMark"));
  EXPECT_TRUE(Shown("p1ReadyButton"));
  EXPECT_FALSE(Shown("p1CancelButton"));
  EXPECT_EQ(TextOf("p1CostumeNameText"), "Default");

  Click("p1NextCostumeButton");
  EXPECT_EQ(TextOf("p1CostumeNameText"), "A costume 0");
  Click("p1PreviousCostumeButton");
  EXPECT_EQ(TextOf("p1CostumeNameText"), "Default");
  Click("p1WeaponToggle");
  EXPECT_TRUE(s.p1UseWeapon);
  EXPECT_TRUE(Shown("p1WeaponCheckMark"));
  Click("p1WeaponToggle");
  EXPECT_FALSE(s.p1UseWeapon);
  EXPECT_FALSE(Shown("p1WeaponCheckMark"));

  Click("p1ReadyButton");
  EXPECT_FALSE(Shown("p1ReadyButton"));
  EXPECT_TRUE(Shown("p1CancelButton"));
  Click("p1CancelButton");
  EXPECT_FALSE(s.p1IsReady);
  Click("p1ReadyButton");

  Click("CharacterButton1");  // side 1 is ready: the button chooses for side 2
  EXPECT_EQ(s.player2Character->characterName, "B");
  EXPECT_FALSE(Shown("p2WeaponToggle")) << "B carries none";
  Click("p2ReadyButton");
  EXPECT_TRUE(s.closing);
  scene.Find("p1CancelButton")->GetComponent<ui::Button>()->Click();  // nothing changes once closing
  EXPECT_TRUE(s.p1IsReady);
}

TEST_F(StockTest, StoryModeHidesSideTwoAndDefaultsAreClamped) {
  auto& s = Show(GameMode::StoryMode, [](StockCharacterSelectionScreen& s) {
    s.defaultCharacterPlayer1 = 9;
    s.defaultCharacterPlayer2 = 1;
  });
  EXPECT_EQ(s.p1HoverIndex, 2);
  EXPECT_EQ(TextOf("p1NameText"), "C");
  EXPECT_EQ(TextOf("p2NameText"), "???");
  EXPECT_FALSE(Shown("p2Portrait"));

  auto& v = Show(GameMode::VersusMode, [](StockCharacterSelectionScreen& s) { s.defaultCharacterPlayer2 = -4; });
  EXPECT_EQ(v.p2HoverIndex, 0);
  EXPECT_TRUE(Shown("p2Portrait"));
  EXPECT_EQ(scene.Find("p2Portrait")->GetComponent<ui::Image>()->picture->name, "A_portrait");

  auto& empty = Show(GameMode::VersusMode, {}, {});
  EXPECT_EQ(empty.p1HoverIndex, 0);
  EXPECT_EQ(empty.p2HoverIndex, 0);
  EXPECT_FALSE(Shown("CharacterButton0"));
}

TEST_F(StockTest, OneControllerKeysDriveSideOneThenSideTwo) {
  auto& s = Show(GameMode::VersusMode);
  Press("right");
  EXPECT_EQ(s.p1HoverIndex, 1);
  EXPECT_EQ(sounds.Take(), std::vector<std::string>{"move"});
  Press("return");
  EXPECT_EQ(s.player1Character->characterName, "B");
  Press("z");
  EXPECT_TRUE(s.p1IsReady);
  Press("left");  // side 1 settled: the cursor is side 2's
  EXPECT_EQ(s.p2HoverIndex, 0);
  EXPECT_EQ(s.p1HoverIndex, 1);
  Press("return");
  EXPECT_EQ(s.player2Character->characterName, "A");
  Press("escape");
  EXPECT_EQ(s.player2Character, nullptr);
  Press("x");
  EXPECT_FALSE(s.p1IsReady);
  Press("x");
  Press("x");
  EXPECT_TRUE(s.closing) << "dropping with no fighter on either side goes back";
  engine.RunSeconds(1);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::MainMenu);
}

// Stands in for the fighter's weapon switching component.
class WeaponStub : public framework::FighterWeapon {
 public:
  bool hidden = false;
  std::vector<framework::MoveDefinition> moves;
  const std::vector<framework::MoveDefinition>& Moves() const override { return moves; }
  void Switch(std::int32_t, engine::Transform&, engine::Transform&) override {}
  void ShowWeapon(bool show) override { hidden = !show; }
};

TEST_F(StockTest, ModelsAreBuiltInTheCostumeWithTheWeaponHidden) {
  auto roster = testkit::Roster();
  auto armed = std::make_shared<framework::FighterDefinition>(*roster[0]);
  armed->alternativeCostumes[0].look = {"armed look", [](engine::Scene& sc) -> engine::GameObject& {
                                          auto& o = sc.CreateObject("armed look");
                                          sc.CreateObject("hand", &o.transform()).AddComponent<WeaponStub>();
                                          sc.CreateObject("belt", &o.transform()).AddComponent<WeaponStub>();
                                          return o;
                                        }};
  roster[0] = armed;
  auto& s = Show(GameMode::VersusMode, [](StockCharacterSelectionScreen& s) { s.displayMode = SelectionDisplayMode::Models; },
                 roster);
  ASSERT_NE(s.shownModel(1), nullptr);
  EXPECT_EQ(s.shownModel(1)->name(), "A model");
  EXPECT_EQ(s.shownModel(2)->name(), "B model");
  Click("CharacterButton0");
  Click("p1NextCostumeButton");
  ASSERT_EQ(s.shownModel(1)->name(), "armed look");
  const auto weapons = s.shownModel(1)->GetComponentsInChildren<WeaponStub>();
  ASSERT_EQ(weapons.size(), 2u);
  EXPECT_TRUE(weapons[0]->hidden);
  EXPECT_FALSE(weapons[1]->hidden) << "only the first weapon component, the one the fight shows or hides";
  engine.Frame();
  EXPECT_EQ(scene.Find("A model"), nullptr) << "the previous model is gone";
}

}  // namespace
