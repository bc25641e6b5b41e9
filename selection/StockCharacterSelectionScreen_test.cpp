/*
 * Drives the character selection screen through a real engine and framework, using button clicks
 * and key presses, then reads back what the scene shows and what the screen holds. Each test calls
 * Show first, which registers the screen for a game mode and roster, opens it and runs a frame.
 * The tests look controls up by name, so a hidden control and a changed text are checked as a
 * player would meet them. Costume index -1 is the fighter's own look and 0 is the first
 * alternative costume. Where a test follows the screen to its end, it runs the engine for a second
 * and checks the screen that comes next.
 */
#include "selection/StockCharacterSelectionScreen.h"

#include <gtest/gtest.h>

#include "framework/fight/AppearanceHooks.h"
#include "selection/SelectionTestKit.h"
#include "selection/StockSelectionLayout.h"

using namespace selection;
using framework::GameMode;
using framework::ScreenId;

namespace {

// The members build on one another in declaration order: the scene needs the engine, the framework
// needs the scene and the sound log needs the framework. Reordering them would use a member before
// it is constructed.
struct StockTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("stock");
  framework::FightFramework& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  selection::testing::SoundLog sounds{fw};

  // Opens a fresh selection screen and returns it. The configure hook is the place for anything
  // the screen reads while opening, such as default fighters or the move list function; setting
  // those on the returned reference would be too late. A test that calls Show twice goes on with
  // the new screen, not the first reference.
  StockCharacterSelectionScreen& Show(
      GameMode mode, std::function<void(StockCharacterSelectionScreen&)> configure = {},
      std::vector<framework::FighterDefinitionPtr> roster = selection::testing::Roster()) {
    fw.gameMode = mode;
    selection::testing::UseRoster(fw, roster);
    selection::testing::AddTargetScreens(fw);
    // The lambda takes configure by value because the template is stored in the framework and
    // outlives this call's parameters. Each Show replaces the stored template, so one call's
    // settings do not carry over to the next.
    fw.screens[ScreenId::CharacterSelection] =
        StockSelectionScreenTemplate([configure](StockCharacterSelectionScreen& s) {
          s.moveCursorSound = framework::MakeClip("move");
          s.selectSound = framework::MakeClip("select");
          s.cancelSound = framework::MakeClip("cancel");
          if (configure) configure(s);
        });
    fw.ShowScreen(ScreenId::CharacterSelection);
    engine.Frame();
    // Throws away the sounds logged while opening, so a later Take holds only what the test itself
    // caused.
    sounds.Take();
    return *static_cast<StockCharacterSelectionScreen*>(fw.currentScreen());
  }
  // Find has to pass over hidden objects for this to work: a check mark counts as not shown while
  // it is switched off, though it is still part of the screen.
  bool Shown(const std::string& name) const { return scene.Find(name) != nullptr; }
  // An ASSERT inside a helper leaves only the helper. After a failed click the test carries on,
  // and later expectations may fail as a consequence.
  void Click(const std::string& name) {
    auto* o = scene.Find(name);
    ASSERT_NE(o, nullptr) << name << " is not shown";
    ASSERT_TRUE(o->GetComponent<ui::Button>()->Click()) << name;
  }
  // There is no null check, so the text has to be on show. A text that may be hidden needs a Shown
  // test first, as the mirror match test does.
  std::string TextOf(const std::string& name) const { return scene.Find(name)->GetComponent<ui::Text>()->text; }
  // The frame after the release lets the screen see the key up, so pressing the same key twice in
  // a row counts as two presses. Without it the second would look like one long hold.
  void Press(const std::string& key) {
    engine.input().PressKey(key);
    engine.Frame();
    engine.input().ReleaseKey(key);
    engine.Frame();
  }
};

TEST_F(StockTest, ControlsShowWhatEachSideMayDoNext) {
  auto& s = Show(GameMode::VersusMode);
  for (const char* name :
       {"p1CostumeSelector", "p1WeaponToggle", "p1ReadyButton", "p1CancelButton", "p2CostumeSelector"})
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

  // The costume goes from -1 to 0 and back to -1, so the name runs from Default to the first
  // costume and back.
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
  // Goes round the Click helper on purpose: the helper demands that the button accept the click,
  // while here only the unchanged ready state matters.
  scene.Find("p1CancelButton")->GetComponent<ui::Button>()->Click();  // nothing changes once closing
  EXPECT_TRUE(s.p1IsReady);
}

TEST_F(StockTest, StoryModeHidesSideTwoAndDefaultsAreClamped) {
  auto& s = Show(GameMode::StoryMode, [](StockCharacterSelectionScreen& s) {
    s.defaultCharacterPlayer1 = 9;
    s.defaultCharacterPlayer2 = 1;
  });
  // The roster has three fighters, so default 9 is brought down to the last index, 2, which is C.
  // Below, -4 is brought up to 0.
  EXPECT_EQ(s.p1HoverIndex, 2);
  EXPECT_EQ(TextOf("p1NameText"), "C");
  EXPECT_EQ(TextOf("p2NameText"), "???");
  EXPECT_FALSE(Shown("p2Portrait"));

  auto& v = Show(GameMode::VersusMode, [](StockCharacterSelectionScreen& s) { s.defaultCharacterPlayer2 = -4; });
  EXPECT_EQ(v.p2HoverIndex, 0);
  EXPECT_TRUE(Shown("p2Portrait"));
  EXPECT_EQ(scene.Find("p2Portrait")->GetComponent<ui::Image>()->picture->name, "A_portrait");

  // With no fighters both indexes still rest at 0, although nothing stands there. An index of 0
  // therefore does not prove that a fighter exists.
  auto& empty = Show(GameMode::VersusMode, {}, {});
  EXPECT_EQ(empty.p1HoverIndex, 0);
  EXPECT_EQ(empty.p2HoverIndex, 0);
  EXPECT_FALSE(Shown("CharacterButton0"));
}

TEST_F(StockTest, OneControllerKeysDriveSideOneThenSideTwo) {
  auto& s = Show(GameMode::TrainingRoom);
  Press("right");
  EXPECT_EQ(s.p1HoverIndex, 1);
  // Exactly one sound for one press, even though the press spans two frames.
  EXPECT_EQ(sounds.Take(), std::vector<std::string>{"move"});
  Press("left");
  Press("return");
  EXPECT_EQ(s.player1Character->characterName, "A");
  Press("down");  // with a fighter chosen, up and down step the costume
  EXPECT_EQ(s.p1CostumeIndex, 0);
  EXPECT_EQ(s.p1HoverIndex, 0);
  Press("c");
  EXPECT_TRUE(s.p1UseWeapon);
  Press("z");
  EXPECT_TRUE(s.p1IsReady);
  Press("j");      // side 2's keys belong to the training dummy here
  Press("right");  // side 1 settled: the cursor is side 2's
  // The 2 also proves that J was ignored. Side 2 starts at 1; had J moved it to 0, the right key
  // would have brought it only to 1.
  EXPECT_EQ(s.p2HoverIndex, 2);
  EXPECT_EQ(s.p1HoverIndex, 0);
  Press("return");
  EXPECT_EQ(s.player2Character->characterName, "C");
  Press("escape");
  EXPECT_EQ(s.player2Character, nullptr);
  // Side 2 has no fighter left to drop, so cancel falls back to side 1. The three presses withdraw
  // its confirmation, then drop A, then leave the screen.
  Press("x");
  EXPECT_FALSE(s.p1IsReady);
  Press("x");
  Press("x");
  EXPECT_TRUE(s.closing) << "dropping with no fighter on either side goes back";
  // Closing is not instant. The next screen is checked only after the engine has had time to
  // finish the change.
  engine.RunSeconds(1);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::MainMenu);
}

// Two players at one keyboard: each side moves, picks and confirms on its own
// keys, in any order, and one side's keys never touch the other side.
TEST_F(StockTest, InLocalVersusEachSideUsesItsOwnKeys) {
  auto& s = Show(GameMode::VersusMode);
  ASSERT_EQ(s.p1HoverIndex, 0);
  ASSERT_EQ(s.p2HoverIndex, 1);
  EXPECT_NE(TextOf("controlsHintText").find("P2: J L choose"), std::string::npos) << "both sides' keys are shown";
  Press("l");
  EXPECT_EQ(s.p2HoverIndex, 2);
  EXPECT_EQ(s.p1HoverIndex, 0);
  Press("right");
  EXPECT_EQ(s.p1HoverIndex, 1);
  EXPECT_EQ(s.p2HoverIndex, 2);
  // Side 2's cursor stands at 2, so two steps left bring it to 0, which is A.
  Press("j");
  Press("j");
  Press("a");  // side 2 chooses first: A, under its cursor
  ASSERT_TRUE(s.player2Character);
  EXPECT_EQ(s.player2Character->characterName, "A");
  EXPECT_EQ(s.player1Character, nullptr);
  Press("k");
  EXPECT_EQ(s.p2CostumeIndex, 0);
  EXPECT_EQ(TextOf("p2CostumeNameText"), "A costume 0");
  // The first press goes from 0 to -1 and the second must stay there, since the steps do not wrap
  // round to the last costume.
  Press("i");
  Press("i");
  EXPECT_EQ(s.p2CostumeIndex, -1);
  Press("d");
  EXPECT_TRUE(s.p2UseWeapon);
  EXPECT_FALSE(s.p1UseWeapon);
  Press("a");
  EXPECT_TRUE(s.p2IsReady);
  EXPECT_FALSE(s.closing) << "side 1 has not chosen";
  Press("s");
  EXPECT_FALSE(s.p2IsReady) << "side 2 withdraws on its own cancel";
  Press("a");

  // Side 1 on the arrows and Z / X / C, or Return and Escape.
  Press("left");
  Press("return");
  ASSERT_TRUE(s.player1Character);
  EXPECT_EQ(s.player1Character->characterName, "A");
  Press("up");
  EXPECT_EQ(s.p1CostumeIndex, -1) << "no costume before the fighter's own look";
  // Two steps from -1 give 0 and then 1. Had the earlier up press gone below -1, this would end
  // lower.
  Press("down");
  Press("down");
  EXPECT_EQ(s.p1CostumeIndex, 1);
  Press("escape");
  EXPECT_EQ(s.player1Character, nullptr) << "escape drops side 1's fighter, not side 2's";
  EXPECT_TRUE(s.p2IsReady);
  // The first press chooses A again, as the cursor never left it, and the second confirms. Side 2
  // is already ready, so this confirmation closes the screen.
  Press("z");
  Press("z");
  EXPECT_TRUE(s.closing);
  engine.RunSeconds(1);
  EXPECT_EQ(fw.currentScreenId(), ScreenId::StageSelection);
  EXPECT_EQ(fw.config.player2->characterName, "A");
  // Only side 2 took the weapon, so these two checks would catch the sides being swapped on the
  // way into the fight's configuration.
  EXPECT_TRUE(fw.config.p2UseWeapon);
  EXPECT_FALSE(fw.config.p1UseWeapon);
}

// Where each side's cursor is: a frame and a P1 / P2 tab in the side's colour
// on the fighter button under it; side 2 has none in story mode.
TEST_F(StockTest, EachSidesCursorIsMarkedInItsOwnColour) {
  auto& s = Show(GameMode::VersusMode);
  // Looks the cursor up below its button and dereferences it unchecked. Every button must
  // therefore carry both sides' cursors, even in story mode, where side 2's is merely hidden.
  // Looking up by name on each call also lets the helper work after the second Show.
  auto cursor = [&](int button, int side) -> engine::GameObject& {
    return scene.Find("CharacterButton" + std::to_string(button))
        ->transform()
        .Find(side == 1 ? "p1Cursor" : "p2Cursor")
        ->gameObject();
  };
  // Gathers every button on which the side's cursor is visible, not just the first, so a mark left
  // behind on the previous button fails the test. The limit of 3 matches the default roster.
  const auto shownOn = [&](int side) {
    std::vector<int> on;
    for (int b = 0; b < 3; ++b)
      if (cursor(b, side).activeInHierarchy()) on.push_back(b);
    return on;
  };
  EXPECT_EQ(shownOn(1), std::vector<int>{0});
  EXPECT_EQ(shownOn(2), std::vector<int>{1});
  EXPECT_EQ(cursor(0, 1).transform().Find("tab")->Find("mark")->gameObject().GetComponent<ui::Text>()->text, "P1");
  EXPECT_EQ(cursor(1, 2).transform().Find("tab")->Find("mark")->gameObject().GetComponent<ui::Text>()->text, "P2");
  const glm::vec4 p1 = cursor(0, 1).transform().Find("tab")->gameObject().GetComponent<ui::Image>()->color;
  const glm::vec4 p2 = cursor(1, 2).transform().Find("tab")->gameObject().GetComponent<ui::Image>()->color;
  EXPECT_EQ(p1, s.p1CursorColor);
  EXPECT_EQ(p2, s.p2CursorColor);
  EXPECT_NE(p1, p2);
  EXPECT_EQ(scene.Find("p1SideMark")->GetComponent<ui::Image>()->color, s.p1CursorColor);
  Press("j");  // both on the first fighter: both marks show there
  EXPECT_EQ(shownOn(1), std::vector<int>{0});
  EXPECT_EQ(shownOn(2), std::vector<int>{0});

  Show(GameMode::StoryMode);
  EXPECT_EQ(shownOn(1), std::vector<int>{0});
  EXPECT_TRUE(shownOn(2).empty());
}

TEST_F(StockTest, ThePortraitShowsTheChosenCostumeAndWeapon) {
  Show(GameMode::VersusMode);
  const auto portrait = [&](int side) {
    return scene.Find(side == 1 ? "p1Portrait" : "p2Portrait")->GetComponent<ui::Image>()->picture->name;
  };
  Click("CharacterButton0");
  EXPECT_EQ(portrait(1), "A_portrait");
  Click("p1NextCostumeButton");
  // The picture comes from the costume's look, not from the costume name shown in the text: this
  // step reads "A look 0" here but "A costume 0" there.
  EXPECT_EQ(portrait(1), "A look 0_portrait");
  Click("p1NextCostumeButton");
  EXPECT_EQ(portrait(1), "A look 1_portrait");
  EXPECT_FALSE(Shown("p1WeaponImage"));
  Click("p1WeaponToggle");
  ASSERT_TRUE(Shown("p1WeaponImage"));
  EXPECT_EQ(scene.Find("p1WeaponImage")->GetComponent<ui::Image>()->picture->name, "A blade picture");
  EXPECT_EQ(TextOf("p1WeaponNameText"), "A blade");
  Click("p1WeaponToggle");
  EXPECT_FALSE(Shown("p1WeaponImage"));
  EXPECT_FALSE(Shown("p1WeaponNameText"));
  EXPECT_EQ(portrait(2), "B_portrait") << "side 2 is untouched";
}

// The same fighter in the same costume on both sides: the fight dresses side 2
// in the fighter's other look, and the screen says which.
TEST_F(StockTest, AMirrorMatchSaysWhichColoursSide2Wears) {
  auto& s = Show(GameMode::VersusMode);
  // Tests Shown before reading, because TextOf would dereference null while the line is hidden.
  const auto mirror = [&]() -> std::string { return Shown("mirrorMatchText") ? TextOf("mirrorMatchText") : "hidden"; };
  Click("CharacterButton0");
  EXPECT_EQ(mirror(), "hidden") << "side 2 has not chosen";
  Click("p1ReadyButton");
  Press("j");
  Press("a");  // side 2 takes A too
  // Both sides wear -1, so side 2 is switched to the first alternative, costume 0.
  EXPECT_EQ(mirror(), "Mirror match: P2 wears A costume 0");
  Press("k");
  EXPECT_EQ(mirror(), "hidden") << "the costumes differ";
  Click("p1CancelButton");
  Click("p1NextCostumeButton");
  // Now both sides wear costume 0, so the other look is the fighter's own. The switch works in
  // both directions.
  EXPECT_EQ(mirror(), "Mirror match: P2 wears Default");
  EXPECT_EQ(*s.MirrorMatchLook(), "Default");

  Show(GameMode::VersusMode);
  Click("CharacterButton1");
  Press("a");  // side 2's cursor starts on B
  EXPECT_EQ(mirror(), "Mirror match: P2 wears other colours") << "B has no costume to name";
}

// Stands in for the fighter's weapon switching component.
class WeaponStub : public framework::FighterWeapon {
 public:
  // Starts false and turns true only through ShowWeapon(false). A stub that nobody calls stays
  // false, which is how the test tells an untouched weapon from a hidden one.
  bool hidden = false;
  std::vector<framework::MoveDefinition> moves;
  const std::vector<framework::MoveDefinition>& Moves() const override { return moves; }
  void Switch(std::int32_t, engine::Transform&, engine::Transform&) override {}
  void ShowWeapon(bool show) override { hidden = !show; }
};

TEST_F(StockTest, ModelsAreBuiltInTheCostumeAndShowTheWeaponOnlyOnceTaken) {
  auto roster = selection::testing::Roster();
  // Works on a copy, so the costume can be changed without touching the definition the roster
  // handed out. It must be in the roster before Show, which passes the roster to the framework.
  auto armed = std::make_shared<framework::FighterDefinition>(*roster[0]);
  armed->alternativeCostumes[0].look = {"armed look", [](engine::Scene& sc) -> engine::GameObject& {
                                          auto& o = sc.CreateObject("armed look");
                                          // The hand is created before the belt, and the test
                                          // counts on that order: weapons[0] is the hand's
                                          // component and weapons[1] the belt's.
                                          sc.CreateObject("hand", &o.transform()).AddComponent<WeaponStub>();
                                          sc.CreateObject("belt", &o.transform()).AddComponent<WeaponStub>();
                                          return o;
                                        }};
  roster[0] = armed;
  auto& s = Show(
      GameMode::VersusMode, [](StockCharacterSelectionScreen& s) { s.displayMode = SelectionDisplayMode::Models; },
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
  Click("p1WeaponToggle");
  EXPECT_FALSE(weapons[0]->hidden) << "the weapon taken shows on the model";
  Click("p1PreviousCostumeButton");
  Click("p1NextCostumeButton");
  // Stepping away and back builds a new model, so the components have to be fetched again. The
  // pointers in weapons belong to the model that was replaced.
  const auto rebuilt = s.shownModel(1)->GetComponentsInChildren<WeaponStub>();
  ASSERT_FALSE(rebuilt.empty());
  EXPECT_FALSE(rebuilt[0]->hidden) << "a model built again keeps showing it";
  Click("p1WeaponToggle");
  EXPECT_TRUE(rebuilt[0]->hidden);
  // A frame runs before the lookup, so a removal that waits for the frame to end has taken effect.
  engine.Frame();
  EXPECT_EQ(scene.Find("A model"), nullptr) << "the previous model is gone";
}

// A move list with one line per move: the fighter's own, then its weapon's when taken.
void ListMoves(StockCharacterSelectionScreen& s) {
  // Gives two lines bare-handed and three with the weapon, well within the view's ten rows. The
  // weapon's line comes last, so its presence shows which flag the screen passed.
  s.moveListOf = [](const framework::FighterDefinition& f, bool withWeapon) {
    std::vector<std::string> lines{f.characterName + " jab", f.characterName + " kick"};
    if (withWeapon) lines.push_back(f.characterName + " blade sweep");
    return lines;
  };
}

TEST_F(StockTest, EachSideReadsTheMoveListOfTheFighterUnderItsCursor) {
  auto& s = Show(GameMode::VersusMode, ListMoves);
  // Collects only rows that exist and are switched on, so a row left visible from a longer list
  // would appear as an extra line.
  auto rows = [&](int side) {
    std::vector<std::string> shown;
    const auto& view = side == 1 ? s.p1MoveList : s.p2MoveList;
    for (const auto& row : view.rows)
      if (row && row->gameObject().activeSelf()) shown.push_back(row->text);
    return shown;
  };
  EXPECT_TRUE(Shown("p1MoveListButton"));
  EXPECT_NE(TextOf("controlsHintText").find("V moves"), std::string::npos);
  EXPECT_NE(TextOf("controlsHintText").find("F moves"), std::string::npos);

  // Both players of a local versus read at once, each on its own key.
  Press("v");
  Press("f");
  ASSERT_TRUE(s.MoveListShown(1) && s.MoveListShown(2));
  EXPECT_EQ(s.p1MoveList.title->text, "P1  A");
  EXPECT_EQ(rows(1), (std::vector<std::string>{"A jab", "A kick"}));
  EXPECT_EQ(s.p2MoveList.title->text, "P2  B") << "side 2's cursor starts on B";
  EXPECT_EQ(rows(2), (std::vector<std::string>{"B jab", "B kick"}));
  // While a side reads, its keys do nothing else; its back key closes the list.
  Press("z");
  // With the list closed, Z would have chosen A at this point.
  EXPECT_EQ(s.player1Character, nullptr);
  Press("escape");
  EXPECT_FALSE(s.MoveListShown(1));
  EXPECT_TRUE(s.MoveListShown(2));
  Press("s");
  EXPECT_FALSE(s.MoveListShown(2));
  EXPECT_EQ(s.player2Character, nullptr) << "closing the list drops nothing";

  // With the weapon taken, its moves are listed too; the list's button opens it, its back button closes it.
  Press("z");
  Press("c");
  ASSERT_TRUE(s.p1UseWeapon);
  Click("p1MoveListButton");
  EXPECT_EQ(rows(1), (std::vector<std::string>{"A jab", "A kick", "A blade sweep"}));
  // This name carries no side, so the click is made while side 1's list is the only one open.
  Click("backButton");
  EXPECT_FALSE(s.MoveListShown(1));
}

TEST_F(StockTest, OneControllerOpensTheListOfTheSideItChoosesFor) {
  // Has to be set before Show, because the hint text read next depends on who is playing.
  fw.versusPlayers = framework::VersusPlayers::AgainstComputer;
  auto& s = Show(GameMode::VersusMode, ListMoves);
  EXPECT_EQ(TextOf("controlsHintText").find("P2:"), std::string::npos) << "one player chooses both sides";
  Press("z");
  Press("z");
  ASSERT_TRUE(s.p1IsReady);
  Press("v");
  EXPECT_TRUE(s.MoveListShown(2)) << "side 1 is settled: the player chooses the opponent";
  EXPECT_EQ(s.p2MoveList.title->text, "P2  B");
  Press("escape");
  EXPECT_FALSE(s.MoveListShown(2));
  EXPECT_TRUE(s.p1IsReady) << "the back key closed the list and withdrew nothing";
}

TEST_F(StockTest, WithoutTheFightsMovesThereIsNoMoveList) {
  auto& s = Show(GameMode::VersusMode);
  EXPECT_FALSE(Shown("p1MoveListButton"));
  // The key needs its own check besides the hidden button: calling an empty std::function throws,
  // so the press must be stopped before it reaches moveListOf.
  Press("v");
  EXPECT_FALSE(s.MoveListShown(1));
}

}  // namespace
