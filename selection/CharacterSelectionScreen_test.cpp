/*
 * Tests the selection rules in a local game, with one side case for the option hook. Most tests
 * show a real screen on a virtual clock, call a rule or a Try method, then compare the screen's
 * fields, the framework's records and the sounds played since the last Take. Because Take empties
 * the log, a call to it before a step limits the next check to that step. Leaving is tested by
 * running the clock past the delay and asking which screen is current.
 */
#include "selection/CharacterSelectionScreen.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "selection/SelectionTestKit.h"

using namespace selection;
using framework::GameMode;
using framework::ScreenId;
using Sounds = std::vector<std::string>;

namespace {

// The members depend on each other in declaration order: the scene needs the engine, the framework
// needs the scene and the sound log needs the framework. Reordering them would use a member before
// it is built.
struct RulesTest : ::testing::Test {
  engine::Engine engine{std::make_unique<engine::VirtualClock>(50)};
  engine::Scene& scene = engine.CreateScene("rules");
  framework::FightFramework& fw = scene.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  selection::testing::SoundLog sounds{fw};
  std::vector<framework::FighterDefinitionPtr> roster = selection::testing::Roster();

  // Mode and roster are set before ShowScreen, because the screen reads both when it is shown. May
  // be called repeatedly in one test; each call returns the screen then current.
  CharacterSelectionScreen& Show(GameMode mode) {
    fw.gameMode = mode;
    selection::testing::UseRoster(fw, roster);
    selection::testing::AddTargetScreens(fw);
    fw.screens[ScreenId::CharacterSelection] = {
        "sel", [](engine::Scene& s) -> framework::FrameworkScreen& {
          auto& c = s.CreateObject("CharacterSelectionScreen").AddComponent<CharacterSelectionScreen>();
          c.moveCursorSound = framework::MakeClip("move");
          c.selectSound = framework::MakeClip("select");
          c.cancelSound = framework::MakeClip("cancel");
          return c;
        }};
    fw.ShowScreen(ScreenId::CharacterSelection);
    // Drops whatever was logged while showing, so a test starts with an empty sound log.
    sounds.Take();
    // The cast holds because the factory registered above creates exactly this type.
    return *static_cast<CharacterSelectionScreen*>(fw.currentScreen());
  }
  // Runs the synchronized clock until the leave delay has passed.
  void WaitToLeave() { engine.RunSeconds(CharacterSelectionScreen::kLeaveDelaySeconds + 0.05); }
};

// Walks through the modes with a roster of two, so the last index is 1. The modes without their
// own list must end up with the versus roster.
TEST_F(RulesTest, ShowingPicksTheRosterOfTheModeAndPlacesBothCursors) {
  struct Case {
    GameMode mode;
    const std::vector<framework::FighterDefinitionPtr> framework::FightConfig::*roster;
  } cases[] = {{GameMode::StoryMode, &framework::FightConfig::storyModeCharacters},
               {GameMode::TrainingRoom, &framework::FightConfig::trainingModeCharacters},
               {GameMode::VersusMode, &framework::FightConfig::versusModeCharacters},
               {GameMode::NetworkGame, &framework::FightConfig::versusModeCharacters},
               {GameMode::None, &framework::FightConfig::versusModeCharacters}};
  for (const auto& c : cases) {
    // All lists are emptied before one is filled, so a screen that read the wrong list would show
    // no fighters and fail the comparison.
    selection::testing::UseRoster(fw, {});
    // The member pointer in the table is const, so the cast is needed to fill the list.
    auto& own = const_cast<std::vector<framework::FighterDefinitionPtr>&>(fw.config.*(c.roster));
    own = {roster[0], roster[2]};
    // Fighters are planted here so that the null checks below prove that showing the screen clears
    // them.
    fw.config.player1 = roster[1];
    fw.config.player2 = roster[1];
    fw.gameMode = c.mode;
    fw.screens[ScreenId::CharacterSelection] = {"s", [](engine::Scene& s) -> framework::FrameworkScreen& {
                                                  return s.CreateObject("s").AddComponent<CharacterSelectionScreen>();
                                                }};
    fw.ShowScreen(ScreenId::CharacterSelection);
    auto& screen = *static_cast<CharacterSelectionScreen*>(fw.currentScreen());
    EXPECT_EQ(screen.selectableCharacters, own) << EnumName(c.mode);
    EXPECT_EQ(screen.p1HoverIndex, 0);
    EXPECT_EQ(screen.p2HoverIndex, 1) << "side 2 starts on the last fighter";
    EXPECT_EQ(fw.config.player1, nullptr);
    EXPECT_EQ(fw.config.player2, nullptr);
  }
  // With no fighters the maximum index is -1: both cursor moves are refused, and so is choosing
  // index 0.
  selection::testing::UseRoster(fw, {});
  fw.ShowScreen(ScreenId::CharacterSelection);
  auto& empty = *static_cast<CharacterSelectionScreen*>(fw.currentScreen());
  EXPECT_EQ(empty.p2HoverIndex, 0) << "an empty roster leaves both cursors at 0";
  empty.OnCharacterSelectionAllowed(0, 1);
  EXPECT_EQ(empty.player1Character, nullptr);
}

TEST_F(RulesTest, ChoosingAFighterWithinTheRoster) {
  auto& s = Show(GameMode::VersusMode);
  s.OnCharacterSelectionAllowed(3, 1);  // above the roster
  s.OnCharacterSelectionAllowed(0, 3);  // no such side
  EXPECT_EQ(s.player1Character, nullptr);
  // Refused choices must be silent too, not merely without effect.
  EXPECT_TRUE(sounds.Take().empty());

  s.OnCharacterSelectionAllowed(2, 2);  // the last index is accepted
  EXPECT_EQ(s.player2Character, roster[2]);
  EXPECT_EQ(s.p2HoverIndex, 2);
  EXPECT_EQ(fw.p2CharacterIndex, 2);
  // The general sound comes before the fighter's own voice.
  EXPECT_EQ(sounds.Take(), (Sounds{"select", "C_voice"}));

  // Costume and weapon are set first so that the next choice can show the one being reset and the
  // other being kept.
  s.OnCostumeSelectionAllowed(90, 2);
  s.OnWeaponSelectionAllowed(100, 2);
  s.OnCharacterSelectionAllowed(0, 2);  // another fighter: costume back to -1, weapon kept
  EXPECT_EQ(s.player2Character, roster[0]);
  EXPECT_EQ(s.p2CostumeIndex, -1);
  EXPECT_TRUE(s.p2UseWeapon);

  // Side 1 is not ready, so this confirmation does not close the screen and the next request still
  // reaches the rule.
  s.OnReadySelectionAllowed(80, 2);
  s.OnCharacterSelectionAllowed(1, 2);
  EXPECT_EQ(s.player2Character, roster[0]) << "a ready side withdraws first in a local game";
}

TEST_F(RulesTest, DroppingAFighterAndGoingBack) {
  auto& s = Show(GameMode::VersusMode);
  s.OnCharacterSelectionAllowed(1, 1);
  s.OnReadySelectionAllowed(80, 1);
  // Side 2 has no fighter yet; the weapon flag alone must not make the following drop do anything.
  s.OnWeaponSelectionAllowed(100, 2);
  sounds.Take();
  // Side 1 still has a fighter, so this is not taken as going back either.
  s.OnCharacterSelectionAllowed(-1, 2);  // side 2 has none: nothing
  EXPECT_TRUE(sounds.Take().empty());
  s.OnCharacterSelectionAllowed(-1, 1);  // accepted while ready
  EXPECT_EQ(s.player1Character, nullptr);
  EXPECT_FALSE(s.p1IsReady);
  EXPECT_EQ(fw.p1CharacterIndex, 1) << "the recorded index stays";
  EXPECT_EQ(sounds.Take(), Sounds{"cancel"});
  EXPECT_FALSE(s.closing);
  // Side 7 does not exist, yet the screen closes, because the test for going back precedes the
  // check of the side.
  s.OnCharacterSelectionAllowed(-1, 7);  // neither side has one: back, whatever the side
  EXPECT_TRUE(s.closing);
}

TEST_F(RulesTest, GoingBackTargetsPerModeAfterTheDelay) {
  struct Case {
    GameMode mode;
    bool versusScreen;
    ScreenId target;
  } cases[] = {
      {GameMode::VersusMode, true, ScreenId::VersusMode}, {GameMode::VersusMode, false, ScreenId::MainMenu},
      {GameMode::StoryMode, true, ScreenId::MainMenu},    {GameMode::TrainingRoom, true, ScreenId::MainMenu},
      {GameMode::NetworkGame, true, ScreenId::MainMenu},  {GameMode::ChallengeMode, false, ScreenId::MainMenu}};
  for (const auto& c : cases) {
    fw.config.versusModeScreenConfigured = c.versusScreen;
    auto& s = Show(c.mode);
    // Nothing has been chosen, so the cancel action ends in the drop that goes back.
    s.TryDeselectCharacter();
    EXPECT_TRUE(s.closing);
    // 0.7 s is short of the 0.8 s delay. The wait after it adds 0.85 s, which carries the clock
    // well past the end.
    engine.RunSeconds(0.7);
    EXPECT_EQ(fw.currentScreenId(), ScreenId::CharacterSelection) << "still waiting";
    WaitToLeave();
    EXPECT_EQ(fw.currentScreenId(), c.target) << EnumName(c.mode);
  }
}

TEST_F(RulesTest, CostumeStepsClampAndPlayTheCursorSound) {
  auto& s = Show(GameMode::VersusMode);
  s.OnCharacterSelectionAllowed(0, 1);  // two costumes
  sounds.Take();
  // Already at -1, so the index is held, but the cursor sound still plays because -90 differs from
  // -1.
  s.OnCostumeSelectionAllowed(-90, 1);
  EXPECT_EQ(s.p1CostumeIndex, -1);
  // Three steps up from -1 give 0, 1 and again 1. Together with the step down that makes four
  // sounds.
  s.OnCostumeSelectionAllowed(90, 1);
  s.OnCostumeSelectionAllowed(90, 1);
  s.OnCostumeSelectionAllowed(90, 1);
  EXPECT_EQ(s.p1CostumeIndex, 1) << "held at the last costume";
  EXPECT_EQ(sounds.Take(), (Sounds{"move", "move", "move", "move"}));
  // The rule compares the raw request with the old index. Both are 1 here, so it stays silent
  // while the clamp holds the index.
  s.OnCostumeSelectionAllowed(1, 1);  // the request value equals the index: no sound
  EXPECT_TRUE(sounds.Take().empty());

  s.OnCharacterSelectionAllowed(1, 2);  // no costumes at all
  s.OnCostumeSelectionAllowed(90, 2);
  EXPECT_EQ(s.p2CostumeIndex, -1);

  // Side 2 is not ready, so the screen stays open and the two refusals below come from the ready
  // flag, not from closing.
  s.OnReadySelectionAllowed(80, 1);
  sounds.Take();
  s.OnCostumeSelectionAllowed(-90, 1);
  s.OnWeaponSelectionAllowed(100, 1);
  EXPECT_EQ(s.p1CostumeIndex, 1) << "a ready side is left alone";
  EXPECT_FALSE(s.p1UseWeapon);
  EXPECT_TRUE(sounds.Take().empty());
}

TEST_F(RulesTest, WeaponRequests) {
  auto& s = Show(GameMode::VersusMode);
  s.OnCharacterSelectionAllowed(0, 1);
  sounds.Take();
  // The capture has to exist before the call whose message it should hold.
  engine::LogCapture log(engine.log());
  s.OnWeaponSelectionAllowed(0, 1);
  EXPECT_TRUE(log.Contains("Wrong Value"));
  EXPECT_FALSE(s.p1UseWeapon);
  EXPECT_TRUE(sounds.Take().empty());
  s.OnWeaponSelectionAllowed(100, 1);
  EXPECT_TRUE(s.p1UseWeapon);
  s.OnWeaponSelectionAllowed(-100, 1);
  EXPECT_FALSE(s.p1UseWeapon);
  // One select and voice pair for switching on and a single cancel for switching off; the 0 added
  // nothing.
  EXPECT_EQ(sounds.Take(), (Sounds{"select", "A_voice", "cancel"}));
}

TEST_F(RulesTest, ReadyHandOverAndNothingAfterIt) {
  auto& s = Show(GameMode::VersusMode);
  s.OnReadySelectionAllowed(-80, 1);  // withdraw without confirm: only the sound
  EXPECT_EQ(sounds.Take(), Sounds{"cancel"});
  EXPECT_FALSE(s.p1IsReady);

  // Each side gets a different fighter, costume and weapon setting, so a hand-over that mixed up
  // the sides would show.
  s.OnCharacterSelectionAllowed(0, 1);
  s.OnCostumeSelectionAllowed(90, 1);
  s.OnWeaponSelectionAllowed(100, 1);
  s.OnCharacterSelectionAllowed(2, 2);
  s.OnReadySelectionAllowed(80, 1);
  EXPECT_FALSE(s.closing);
  sounds.Take();
  s.OnReadySelectionAllowed(80, 2);
  EXPECT_EQ(sounds.Take(), (Sounds{"select", "C_voice"}));
  EXPECT_TRUE(s.closing);
  EXPECT_EQ(fw.config.player1, roster[0]);
  EXPECT_TRUE(fw.config.p1UseWeapon);
  // One step up from the default -1 gives 0, the first alternative costume. Side 2 never stepped
  // and hands over -1.
  EXPECT_EQ(fw.p1CostumeIndex, 0);
  EXPECT_EQ(fw.config.player2, roster[2]);
  EXPECT_FALSE(fw.config.p2UseWeapon);
  EXPECT_EQ(fw.p2CostumeIndex, -1);

  // Closing: every rule and hover change is ignored.
  s.OnReadySelectionAllowed(-80, 1);
  s.OnCharacterSelectionAllowed(-1, 2);
  s.OnCostumeSelectionAllowed(-90, 1);
  s.SetHoverIndex(1, 2);
  EXPECT_TRUE(s.p1IsReady);
  EXPECT_EQ(s.player2Character, roster[2]);
  EXPECT_EQ(s.p1CostumeIndex, 0);
  EXPECT_EQ(s.p1HoverIndex, 0);
  EXPECT_TRUE(sounds.Take().empty());
  // Counts synchronized frames from here until the screen changes. The limit of 100 frames ends
  // the loop if it never does, so the test fails instead of hanging.
  const auto frame = fw.synchronizedFrame();
  while (fw.currentScreenId() == ScreenId::CharacterSelection && fw.synchronizedFrame() < frame + 100) engine.Frame();
  // At 50 frames a second, 0.8 s is 40 frames.
  EXPECT_EQ(fw.synchronizedFrame() - frame, 40) << "0.8 s on the synchronized clock";
  EXPECT_EQ(fw.currentScreenId(), ScreenId::StageSelection);
}

TEST_F(RulesTest, AConfirmForASideWithoutAFighterIsIgnored) {
  auto& s = Show(GameMode::VersusMode);
  // Also ignored, as side 1 has no fighter yet; the same request is accepted once one is chosen.
  s.OnReadySelectionAllowed(80, 1);
  s.OnCharacterSelectionAllowed(0, 1);
  s.OnReadySelectionAllowed(80, 1);
  sounds.Take();
  s.OnReadySelectionAllowed(80, 2);
  // The same confirmation through the request path, which in a local game runs the rule at once.
  s.TrySetReady(80, 2);
  EXPECT_TRUE(sounds.Take().empty());
  EXPECT_FALSE(s.p2IsReady);
  EXPECT_TRUE(s.p1IsReady);
  EXPECT_FALSE(s.closing) << "side 2 has no fighter to hand over";
  // Running past the delay shows that no leave was scheduled unnoticed.
  WaitToLeave();
  EXPECT_EQ(fw.currentScreenId(), ScreenId::CharacterSelection);
}

// Side 1's confirmation alone completes the hand-over, and the second player stays empty.
TEST_F(RulesTest, StoryModeSideOneAlone) {
  auto& s = Show(GameMode::StoryMode);
  s.TrySelectCharacter(1);  // fighter button
  s.TrySelectCharacter();   // confirm: ready, and the hand-over
  EXPECT_TRUE(s.closing);
  EXPECT_EQ(fw.config.player1, roster[1]);
  EXPECT_EQ(fw.config.player2, nullptr) << "side 2 never chose";
  WaitToLeave();
  EXPECT_EQ(fw.currentScreenId(), ScreenId::StoryModeIntro);
}

TEST_F(RulesTest, OneControllerFormsWalkBothSides) {
  auto& s = Show(GameMode::VersusMode);
  // Different cursor positions make it visible which side's cursor a confirm used.
  s.p1HoverIndex = 1;
  s.p2HoverIndex = 2;
  s.TrySelectCharacter();  // side 1 chooses
  EXPECT_EQ(s.player1Character, roster[1]);
  s.TrySelectCharacter();  // side 1 confirms
  EXPECT_TRUE(s.p1IsReady);
  // Choosing by button also moves side 2's cursor from 2 to 0, which decides what the later
  // confirm picks.
  s.TrySelectCharacter(0);  // fighter buttons now choose for side 2
  EXPECT_EQ(s.player2Character, roster[0]);
  s.TryDeselectCharacter();  // side 2 drops
  EXPECT_EQ(s.player2Character, nullptr);
  s.TryDeselectCharacter();  // side 1 withdraws
  EXPECT_FALSE(s.p1IsReady);
  EXPECT_EQ(s.player1Character, roster[1]);
  s.TryDeselectCharacter();  // side 1 drops
  EXPECT_EQ(s.player1Character, nullptr);
  EXPECT_FALSE(s.closing);
  // Chooses and confirms for side 1 again, so that the third press falls to side 2.
  s.TrySelectCharacter();
  s.TrySelectCharacter();
  s.TrySelectCharacter();  // side 2 chooses where its cursor was left
  EXPECT_EQ(s.player2Character, roster[0]);
  s.TrySelectCharacter();  // side 2 confirms: hand-over
  EXPECT_TRUE(s.closing);

  auto& story = Show(GameMode::StoryMode);
  story.TrySelectCharacter(0);
  // Set directly, because confirming through the rule would close the screen, and the later
  // requests would then be ignored for that reason instead.
  story.p1IsReady = true;
  story.TrySelectCharacter(2);
  story.TrySelectCharacter();
  EXPECT_EQ(story.player2Character, nullptr) << "story mode never chooses for side 2";
}

// Records which rule the option hook reaches.
class DispatchScreen : public CharacterSelectionScreen {
 public:
  // The overrides only record the call, so this test needs neither a framework nor a roster. The
  // character entries include the side, which shows that it is passed on.
  std::vector<std::string> calls;
  void OnCharacterSelectionAllowed(int v, int p) override {
    calls.push_back("character " + std::to_string(v) + " " + std::to_string(p));
  }
  void OnCostumeSelectionAllowed(int v, int p) override { calls.push_back("costume " + std::to_string(v)); }
  void OnWeaponSelectionAllowed(int v, int p) override { calls.push_back("weapon " + std::to_string(v)); }
  void OnReadySelectionAllowed(int v, int p) override { calls.push_back("ready " + std::to_string(v)); }
};

TEST(OptionHook, RoutesExactlyTheCodesToTheirRules) {
  engine::Engine engine;
  DispatchScreen& s = engine.CreateScene("d").CreateObject("s").AddComponent<DispatchScreen>();
  // Covers the six codes, ordinary indexes, 81 just above a code, and -128 and 127, the limits of
  // the signed 8-bit request.
  for (int v : {80, -80, 90, -90, 100, -100, 0, -1, 5, 81, -128, 127}) s.SelectOption(v, 2);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"ready 80", "ready -80", "costume 90", "costume -90", "weapon 100",
                                               "weapon -100", "character 0 2", "character -1 2", "character 5 2",
                                               "character 81 2", "character -128 2", "character 127 2"}));
}

TEST_F(RulesTest, HoverIndexQueriesAndLimits) {
  auto& s = Show(GameMode::VersusMode);
  EXPECT_THROW(s.GetHoverIndex(0), std::out_of_range);
  EXPECT_THROW(s.GetHoverIndex(3), std::out_of_range);
  // Of the three moves only the first is in range for a roster of three; 3 and -1 leave the cursor
  // at 2.
  s.SetHoverIndex(1, 2);
  s.SetHoverIndex(1, 3);
  s.SetHoverIndex(1, -1);
  EXPECT_EQ(s.GetHoverIndex(1), 2);
  EXPECT_EQ(s.GetMaxCostumeIndex(1), -1) << "no fighter on side 1";
  s.OnCharacterSelectionAllowed(0, 1);
  // The fighter has two alternative costumes, so the last index is 1.
  EXPECT_EQ(s.GetMaxCostumeIndex(1), 1);
  EXPECT_EQ(s.GetMaxCostumeIndex(3), -1);
}

}  // namespace
