#include "framework/training/Training.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "framework/fight/FightTestKit.h"
#include "framework/fight/Replay.h"

namespace {

using namespace framework::testing;
using namespace framework;

MoveDefinition Move(std::string name, ButtonPress button, int startUp, int active, int recovery,
                    HitStrengthLevel level) {
  MoveDefinition m = Named(std::move(name), button);
  m.startUpFrames = startUp;
  m.activeFrames = active;
  m.recoveryFrames = recovery;
  m.strengthLevel = level;
  return m;
}

std::vector<MoveDefinition> Moves() {
  return {Move("Jab", ButtonPress::Button1, 3, 2, 6, HitStrengthLevel::Weak),
          Move("Straight", ButtonPress::Button2, 6, 3, 14, HitStrengthLevel::Heavy),
          Move("Kick", ButtonPress::Button3, 5, 1, 9, HitStrengthLevel::Medium),
          Move("Overhead", ButtonPress::Button4, 9, 4, 20, HitStrengthLevel::Crumple)};
}

struct TrainingFixture : FightFixture {
  FightRound* round = nullptr;
  Training* training = nullptr;

  void Begin(float distance = 0.9f) {
    ModelOptions options;
    options.weapon = false;
    // The low stance's kick is its fastest move.
    auto low = Moves();
    low[2].startUpFrames = 2;
    options.stances = {Stance{"Combat", Moves()}, Stance{"Low", low}};
    FightSetup setup{FighterInput::None, FighterInput::None};
    setup.startDistance = distance;
    round = &Start(TestFighter("Vela", options), TestFighter("Mirou", options), setup);
    training = &scene.CreateObject("Dummy").AddComponent<Training>();
    training->Attach(*round);
  }
  // One step of the fight with side 1's commands (and side 2's keys), as a player's step runs.
  void Step(FighterCommands side1 = {}, std::uint8_t action = 0, FighterCommands side2 = {}) {
    round->PlayReplayFrame(ReplayInputs::Keys, PackCommands(side1),
                           static_cast<std::uint16_t>(PackCommands(side2) | (action << FightRound::kActionShift)));
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // Steps until both fighters are free again (an exchange is over), at most `limit` steps.
  void UntilBothFree(int limit = 200) {
    for (int i = 0; i < limit && (training->state().exchangeOpen || PhaseOf(Fighter(1)) != FramePhase::Free); ++i)
      Step();
  }
  static FighterCommands Press(ButtonPress b) {
    FighterCommands c;
    c.attack = b;
    return c;
  }
  static FighterCommands Throw() {
    FighterCommands c;
    c.grab = true;
    return c;
  }
};

// The meter's numbers come from the move that ran, and its advantage,
// counted cell by cell from what both fighters did, agrees with the move list.
TEST(FrameMeter, NumbersAndAdvantageOnBlockAgreeWithTheMoveList) {
  for (const MoveDefinition& move : Moves()) {
    SCOPED_TRACE(move.moveName);
    TrainingFixture f;
    f.Begin();
    f.Step({}, training_action::Setting(TrainingSetting::Guard, static_cast<int>(GuardMode::All)));
    f.Steps(30);  // the dummy's guard is up and old: no parry
    f.Step(TrainingFixture::Press(move.button));
    f.UntilBothFree();
    const TrainingState& s = f.training->state();
    EXPECT_EQ(s.startUp, move.startUpFrames);
    EXPECT_EQ(s.active, move.activeFrames);
    EXPECT_EQ(s.recovery, move.recoveryFrames);
    EXPECT_EQ(f.Fighter(2).lastHitTaken(), HitResult::Blocked);
    EXPECT_EQ(s.advantage, FighterController::AdvantageOnBlock(move));
    const std::string a = FighterController::AdvantageOnBlock(move) > 0 ? "+" : "";
    EXPECT_EQ(f.training->AdvantageText(), a + std::to_string(FighterController::AdvantageOnBlock(move)) + " on block");
    EXPECT_NE(DescribeMove(move).find(std::to_string(FighterController::AdvantageOnBlock(move)) + " on block"),
              std::string::npos);
    const std::string_view cells1 = f.training->meterCells(1), cells2 = f.training->meterCells(2);
    EXPECT_EQ(cells1.size(), cells2.size());
    EXPECT_NE(cells1.find('S'), std::string_view::npos);
    EXPECT_NE(cells1.find('A'), std::string_view::npos);
    EXPECT_NE(cells2.find('B'), std::string_view::npos);
    EXPECT_EQ(cells2.find('H'), std::string_view::npos);
  }
}

TEST(FrameMeter, AHitIsAdvantageOnHitAndAWhiffShowsNoAdvantage) {
  TrainingFixture hit;
  hit.Begin();
  hit.Step(TrainingFixture::Press(ButtonPress::Button1));
  hit.UntilBothFree();
  EXPECT_NE(hit.training->AdvantageText().find("on hit"), std::string::npos);
  EXPECT_NE(hit.training->meterCells(2).find('H'), std::string_view::npos);
  EXPECT_GT(hit.training->state().advantage, FighterController::AdvantageOnBlock(Moves()[0]));

  TrainingFixture whiff;
  whiff.Begin(3.f);
  whiff.Step(TrainingFixture::Press(ButtonPress::Button2));
  whiff.UntilBothFree();
  EXPECT_EQ(whiff.training->AdvantageText(), "");
  EXPECT_EQ(whiff.training->state().startUp, 6);
  // Start-up, active and recovery cells in order, and the dummy free throughout.
  const std::string_view cells = whiff.training->meterCells(1);
  EXPECT_LT(cells.find('S'), cells.find('A'));
  EXPECT_LT(cells.find('A'), cells.find('R'));
  EXPECT_EQ(whiff.training->meterCells(2).find_first_not_of('-'), std::string_view::npos);
}

// A throw on the meter: its reach, the frame it takes hold and its hold,
// the thrown fighter's frames in the hold, and what it leaves; the dummy's
// guard is no answer to it, its throw escape is.
TEST(FrameMeter, AThrowAndTheDummysEscape) {
  struct Case {
    ThrowEscape escape;
    HitResult taken;
    float life;
    std::string_view advantage;
  } cases[] = {{ThrowEscape::Off, HitResult::Clean, 890.f, " on hit"},
               {ThrowEscape::Always, HitResult::Blocked, 1000.f, "0 on escape"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EnumName(c.escape)));
    TrainingFixture f;
    f.Begin();
    f.Step({}, training_action::Setting(TrainingSetting::Guard, static_cast<int>(GuardMode::All)));
    f.Step({}, training_action::Setting(TrainingSetting::ThrowEscape, static_cast<int>(c.escape)));
    f.Steps(30);
    f.Step(TrainingFixture::Throw());
    f.UntilBothFree();
    const TrainingState& s = f.training->state();
    EXPECT_EQ(f.Fighter(2).lastHitTaken(), c.taken);
    EXPECT_FLOAT_EQ(f.Fighter(2).life, c.life);
    const ThrowFrames t = ThrowFramesOf(f.Fighter(1));
    EXPECT_EQ(s.startUp, t.startUp);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.recovery, t.recovery);
    const std::string text = f.training->AdvantageText();
    EXPECT_NE(text.find(c.advantage), std::string::npos) << text;
    const std::string cells1(f.training->meterCells(1)), cells2(f.training->meterCells(2));
    // Reaching for t.startUp + 1 steps (the press's own among them), then holding.
    EXPECT_EQ(cells1.substr(0, static_cast<std::size_t>(t.startUp) + 2),
              std::string(static_cast<std::size_t>(t.startUp) + 1, 'S') + "A")
        << cells1;
    EXPECT_NE(cells2.find('T'), std::string::npos) << cells2;
    EXPECT_EQ(cells2.find('H') != std::string::npos, c.taken == HitResult::Clean) << cells2;
    EXPECT_EQ(cells2.find('B'), std::string::npos) << cells2;
  }

  // Out of reach: the throw misses and recovers (the step it turns free the
  // last of its recovery, as a move's), and shows no advantage.
  TrainingFixture miss;
  miss.Begin(3.f);
  miss.Step(TrainingFixture::Throw());
  miss.UntilBothFree();
  const ThrowFrames t = ThrowFramesOf(miss.Fighter(1));
  const std::string cells(miss.training->meterCells(1));
  EXPECT_EQ(cells, std::string(static_cast<std::size_t>(t.startUp) + 1, 'S') + "A" +
                       std::string(static_cast<std::size_t>(t.recovery) - 1, 'R') + "-");
  EXPECT_EQ(miss.training->AdvantageText(), "");

  // At random: some throws broken, some not, the same ones in every run.
  std::vector<HitResult> outcomes;
  for (int run = 0; run < 2; ++run) {
    TrainingFixture f;
    f.Begin();
    f.Step({}, training_action::Setting(TrainingSetting::ThrowEscape, static_cast<int>(ThrowEscape::Random)));
    std::vector<HitResult> seen;
    for (int i = 0; i < 12; ++i) {
      f.Step({}, training_action::kResetCentre);
      f.Steps(5);
      f.Step(TrainingFixture::Throw());
      f.UntilBothFree();
      seen.push_back(f.Fighter(2).lastHitTaken());
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), HitResult::Clean), 0);
    EXPECT_NE(std::count(seen.begin(), seen.end(), HitResult::Blocked), 0);
    if (run == 1) {
      EXPECT_EQ(seen, outcomes);
    }
    outcomes = seen;
  }
}

TEST(Training, LifeRefillsAfterAQuietSecondAsSet) {
  struct Case {
    RefillMode mode;
    float dummyShare;  // of its life, after the pause
  } cases[] = {
      {RefillMode::Refill, 1.f}, {RefillMode::Keep, 0.96f}, {RefillMode::LowLife2, 0.2f}, {RefillMode::LowLife1, 1.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EnumName(c.mode)));
    TrainingFixture f;
    f.Begin();
    f.Step({}, training_action::Setting(TrainingSetting::Refill, static_cast<int>(c.mode)));
    f.Step(TrainingFixture::Press(ButtonPress::Button1));
    f.Steps(20);
    EXPECT_FLOAT_EQ(f.Fighter(2).life, 960.f);  // hit, not yet refilled
    f.Steps(f.training->refillFrames);
    EXPECT_FLOAT_EQ(f.Fighter(2).lifeRatio(), c.dummyShare);
    EXPECT_EQ(f.training->state().lastHitDamage[0], 40);
  }
}

TEST(Training, AKnockOutStandsUpAgainAndTheRoundGoesOn) {
  TrainingFixture f;
  f.Begin();
  f.Fighter(2).SetLife(30);
  f.Step(TrainingFixture::Press(ButtonPress::Button1));
  f.Steps(10);
  EXPECT_EQ(f.Fighter(2).state(), FighterState::KnockedOut);
  f.Steps(f.training->refillFrames + 1);
  EXPECT_EQ(f.round->state(), RoundState::Fighting);
  EXPECT_NE(f.Fighter(2).state(), FighterState::KnockedOut);
  EXPECT_FLOAT_EQ(f.Fighter(2).life, 1000.f);
}

TEST(Training, ResetsPutBothFightersInPlaceWithFullLife) {
  struct Case {
    std::uint8_t action;
    bool playerLeft;  // the player stands left of the dummy
    bool inCorner;
  } cases[] = {{training_action::kResetCentre, true, false},
               {training_action::kResetLeft, true, true},
               {training_action::kResetRight, true, true},
               {training_action::kResetLeftSwitched, false, true},
               {training_action::kResetRightSwitched, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    TrainingFixture f;
    f.Begin();
    f.Step(TrainingFixture::Press(ButtonPress::Button1));
    f.Steps(3);
    f.Step({}, c.action);
    EXPECT_FLOAT_EQ(f.Fighter(1).life, 1000.f);
    EXPECT_FLOAT_EQ(f.Fighter(2).life, 1000.f);
    EXPECT_EQ(f.Fighter(1).x() < f.Fighter(2).x(), c.playerLeft);
    const float edge = std::max(std::fabs(f.Fighter(1).x()), std::fabs(f.Fighter(2).x()));
    EXPECT_EQ(edge > 3.f, c.inCorner);
    EXPECT_EQ(f.Fighter(1).facing, c.playerLeft ? 1 : -1);
  }
}

TEST(Dummy, ReactsAfterABlockWithTheChosenMove) {
  TrainingFixture f;
  f.Begin();
  f.Step({}, training_action::Setting(TrainingSetting::Guard, static_cast<int>(GuardMode::All)));
  f.Step({}, training_action::Setting(TrainingSetting::ReactionAfterBlock, 1));
  f.Steps(30);
  f.Step(TrainingFixture::Press(ButtonPress::Button2));  // the straight: -7 on block
  bool blocked = false, countered = false;
  for (int i = 0; i < 80 && !countered; ++i) {
    f.Step();
    blocked = blocked || f.Fighter(2).InBlockStun();
    countered = blocked && f.Fighter(2).state() == FighterState::Attacking;
  }
  EXPECT_TRUE(countered);
  ASSERT_NE(f.Fighter(2).currentMove(), nullptr);
  EXPECT_EQ(f.Fighter(2).currentMove()->moveName, "Jab");
  // Its jab comes out while the straight still recovers: the punish lands.
  f.Steps(12);
  EXPECT_EQ(f.Fighter(1).lastHitTaken(), HitResult::Clean);
}

TEST(Dummy, AnswersWithItsFastestMove) {
  TrainingFixture f;
  f.Begin();
  f.Step({}, training_action::Setting(TrainingSetting::Guard, static_cast<int>(GuardMode::All)));
  f.Step({}, training_action::Setting(TrainingSetting::ReactionAfterBlock, kFastestMove));
  f.Step({}, training_action::Setting(TrainingSetting::Dummy, static_cast<int>(DummyMode::Crouch)));
  f.Steps(30);
  ASSERT_EQ(f.Fighter(2).moveSet()->currentStance(), 1);
  f.Step(TrainingFixture::Press(ButtonPress::Button4));  // the overhead, slow and long
  ASSERT_TRUE([&] {
    for (int i = 0; i < 80; ++i, f.Step())
      if (f.Fighter(2).state() == FighterState::Attacking) return true;
    return false;
  }());
  EXPECT_EQ(f.Fighter(2).currentMove()->moveName, "Kick");  // 2 frames of start-up in the low stance, the fewest
  EXPECT_EQ(ChoiceName(TrainingSetting::ReactionAfterBlock, kFastestMove), "Fastest");
}

TEST(Dummy, GuardModesAndStances) {
  struct Case {
    GuardMode guard;
    HitResult first, second;
  } cases[] = {{GuardMode::None, HitResult::Clean, HitResult::Clean},
               {GuardMode::All, HitResult::Blocked, HitResult::Blocked},
               {GuardMode::AfterFirstHit, HitResult::Clean, HitResult::Blocked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(EnumName(c.guard)));
    TrainingFixture f;
    f.Begin();
    f.Step({}, training_action::Setting(TrainingSetting::Guard, static_cast<int>(c.guard)));
    f.Steps(30);
    f.Step(TrainingFixture::Press(ButtonPress::Button1));
    f.Steps(8);
    EXPECT_EQ(f.Fighter(2).lastHitTaken(), c.first);
    f.UntilBothFree();
    f.Steps(10);
    f.Step(TrainingFixture::Press(ButtonPress::Button1));
    f.Steps(8);
    EXPECT_EQ(f.Fighter(2).lastHitTaken(), c.second);
  }
  TrainingFixture low;
  low.Begin();
  low.Step({}, training_action::Setting(TrainingSetting::Dummy, static_cast<int>(DummyMode::Crouch)));
  low.Steps(3);
  EXPECT_EQ(low.Fighter(2).moveSet()->currentStance(), 1);
  low.Step({}, training_action::Setting(TrainingSetting::Dummy, static_cast<int>(DummyMode::WalkBack)));
  const float x = low.Fighter(2).x();
  low.Steps(10);
  EXPECT_GT(low.Fighter(2).x(), x);
}

TEST(Recording, TakesSide2OverThenPlaysBackOnceOrInALoop) {
  TrainingFixture f;
  f.Begin(3.f);
  f.Step({}, training_action::kRecord);
  const auto jab = TrainingFixture::Press(ButtonPress::Button1);
  for (int i = 0; i < 3; ++i) {
    f.Step(jab);
    f.Steps(15);
  }
  f.Step({}, training_action::kRecord);
  EXPECT_EQ(f.Fighter(1).whiffs(), 0);  // side 1 stood still: its controls drove the dummy
  EXPECT_EQ(f.Fighter(2).whiffs(), 3);
  const int recorded = f.training->state().lengths[0];
  EXPECT_EQ(recorded, 49);  // the step that started it, then three jabs 16 steps apart

  f.Step({}, training_action::kPlay);
  f.Steps(recorded + 5);
  EXPECT_EQ(f.Fighter(2).whiffs(), 6);
  EXPECT_FALSE(f.training->state().playing);

  f.Step({}, training_action::Setting(TrainingSetting::Play, static_cast<int>(PlayMode::Loop)));
  f.Step({}, training_action::kPlay);
  f.Steps(2 * recorded);
  EXPECT_EQ(f.Fighter(2).whiffs(), 12);
  EXPECT_TRUE(f.training->state().playing);
}

TEST(Recording, AThrowIsRecordedShownAndPlayedBack) {
  TrainingFixture f;
  f.Begin();
  f.Step({}, training_action::kRecord);
  f.Step(TrainingFixture::Throw());
  f.Steps(60);
  f.Step({}, training_action::kRecord);
  // The player's keys threw the player, through the dummy.
  EXPECT_EQ(f.Fighter(1).hitsTaken(), 1);
  EXPECT_EQ(f.Fighter(1).lastHitTaken(), HitResult::Clean);
  const auto recorded = f.training->Recording(0);
  EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(), [](std::uint16_t b) { return (b & 0x80u) != 0; }), 1);

  f.Step({}, training_action::kResetCentre);
  f.Step({}, training_action::kPlay);
  for (int i = 0; i < 60; ++i) f.Step();
  EXPECT_EQ(f.Fighter(1).hitsTaken(), 2);
  EXPECT_EQ(f.Fighter(1).lastHitTaken(), HitResult::Clean);
  // The dummy's input history holds the throw it played.
  const auto& lines = f.training->state().history[1];
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const InputLine& l) { return l.bits == 0x80u; }));
}

TEST(Recording, RandomPlaysTheFilledSlotsInTurnsOfChance) {
  TrainingFixture f;
  f.Begin(3.f);
  // Slot 1: a jab; slot 3: a straight; slots 2 and 4 stay empty.
  for (auto [slot, button] : {std::pair{0, ButtonPress::Button1}, std::pair{2, ButtonPress::Button2}}) {
    f.Step({}, training_action::Setting(TrainingSetting::Slot, slot));
    f.Step({}, training_action::kRecord);
    f.Step(TrainingFixture::Press(button));
    f.Steps(30);
    f.Step({}, training_action::kRecord);
  }
  EXPECT_EQ(f.training->state().lengths[1], 0);
  f.Step({}, training_action::Setting(TrainingSetting::Play, static_cast<int>(PlayMode::Random)));
  f.Step({}, training_action::kPlay);
  std::set<std::string> played;
  for (int i = 0; i < 40 * 32; ++i) {
    f.Step();
    if (const MoveDefinition* m = f.Fighter(2).currentMove()) played.insert(m->moveName);
    EXPECT_TRUE(f.training->state().playSlot == 0 || f.training->state().playSlot == 2);
  }
  EXPECT_EQ(played, (std::set<std::string>{"Jab", "Straight"}));
  EXPECT_TRUE(f.training->state().playing);
}

TEST(Recording, ASlotStopsAtItsLimitWithALine) {
  TrainingFixture f;
  f.Begin(3.f);
  f.Step({}, training_action::kRecord);
  f.Steps(kRecordingFrames + 2);
  EXPECT_FALSE(f.training->state().recording);
  EXPECT_EQ(f.training->state().lengths[0], kRecordingFrames);
  EXPECT_EQ(f.training->state().message, 1);
}

TEST(Recording, FilesRoundTripAndBadOnesAreRefusedWithAReason) {
  const auto dir = std::filesystem::temp_directory_path() / ("training_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string error;
  const std::vector<std::uint16_t> frames{0, 16, 16, 1, 5, 0x21, 0x80, 0x81};
  ASSERT_TRUE(SaveRecordingFile(dir / "slot1.rec", frames, error)) << error;
  EXPECT_EQ(LoadRecordingFile(dir / "slot1.rec", error), frames);
  // A recording written before the throw still reads.
  std::ofstream(dir / "old.rec", std::ios::trunc) << "fightgame-recording 1\n0\n16\n33\n";
  EXPECT_EQ(LoadRecordingFile(dir / "old.rec", error), (std::vector<std::uint16_t>{0, 16, 33})) << error;
  const std::pair<const char*, const char*> bad[] = {{"", "is not a recording"},
                                                     {"fightgame-recording 1\n12x\n", "bad line 2"},
                                                     {"fightgame-recording 1\n4096\n", "bad line 2"},
                                                     {"fightgame-recording 2\n256\n", "bad line 2"},
                                                     // no throw could be in a file from before it
                                                     {"fightgame-recording 1\n128\n", "bad line 2"},
                                                     {"fightgame-recording 3\n0\n", "later version"},
                                                     {"something else\n", "is not a recording"}};
  for (const auto& [text, reason] : bad) {
    std::ofstream(dir / "bad.rec", std::ios::trunc) << text;
    EXPECT_FALSE(LoadRecordingFile(dir / "bad.rec", error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
  EXPECT_FALSE(LoadRecordingFile(dir / "none.rec", error));
  std::filesystem::remove_all(dir);
}

// Everything training keeps is in the fight's saved state: a sync test that
// goes back 7 frames on every step of a session that records, plays back,
// resets and lets the computer play finds no difference, and a state left
// out of the restore would be found.
TEST(Training, TheSyncTestHoldsThroughASession) {
  // Left out of the restore: the live training state stays where the saved one belonged.
  auto leaveOutTraining = [](const FightSnapshot& live, FightSnapshot& saved) { saved.hook = live.hook; };
  for (const bool leftOut : {false, true}) {
    TrainingFixture f;
    f.Begin();
    f.round->syncTestFrames = 7;
    f.round->StartRecording(Replay{});  // a recording the sync test's frames begin
    if (leftOut) f.round->beforeRestore = leaveOutTraining;
    auto step = [&](std::uint8_t action = 0) {
      f.training->Request(action);
      f.round->StepPaused();
    };
    step(training_action::kRecord);
    for (int i = 0; i < 40; ++i) step();
    step(training_action::kRecord);
    step(training_action::Setting(TrainingSetting::Guard, static_cast<int>(GuardMode::Random)));
    step(training_action::kPlay);
    for (int i = 0; i < 60; ++i) step();
    step(training_action::kResetRightSwitched);
    step(training_action::Setting(TrainingSetting::Dummy, static_cast<int>(DummyMode::ComputerHard)));
    for (int i = 0; i < 200; ++i) step();
    if (leftOut) {
      EXPECT_GT(f.round->syncTestMismatches(), 0) << "training's state left out of the restore passed the sync test";
      continue;
    }
    EXPECT_GT(f.round->syncTestFramesChecked(), 300);
    EXPECT_EQ(f.round->syncTestMismatches(), 0);
    EXPECT_GT(f.Fighter(1).hitsTaken() + f.Fighter(2).hitsTaken(), 0);
    // The sync test records the buttons its frames ran on, which have no
    // room for training's actions: no replay is kept that would play back otherwise.
    EXPECT_FALSE(f.round->recordReplay);
  }
}

TEST(InputHistory, OneLinePerInputWithTheFramesHeld) {
  TrainingFixture f;
  f.Begin(3.f);
  FighterCommands forward;
  forward.walk = 1;
  for (int i = 0; i < 5; ++i) f.Step(forward);
  f.Step(TrainingFixture::Press(ButtonPress::Button2));
  f.Steps(3);
  const auto& lines = f.training->state().history[0];
  EXPECT_EQ(f.training->state().historyCount[0], 3);  // forward, the press, neutral
  EXPECT_EQ(lines[0].bits, 0);
  EXPECT_EQ(lines[0].frames, 3);
  EXPECT_EQ(lines[1].bits, 2u << 4);
  EXPECT_EQ(lines[2].bits, 1u);
  EXPECT_EQ(lines[2].frames, 5);
}

}  // namespace

namespace {

// A training session's replay, played into a fresh fight with training laid
// over it, passes through the same hashes: the actions travel with side 2's
// commands of the step that took them.
TEST(Training, ASessionsReplayPlaysBackToTheSameHashes) {
  Replay replay;
  {
    TrainingFixture f;
    f.Begin();
    // Side 1 is the computer here, so that a local step (which records its keys) has something to do.
    f.Fighter(1).input = FighterInput::Computer;
    f.round->StartRecording(Replay{});  // from here, where the fight played back starts too
    auto run = [&](std::uint8_t action) {
      f.training->Request(action);
      f.framework.AdvanceFightClock();  // as the framework does before each step of a local fight
      f.round->Step();
    };
    run(training_action::Setting(TrainingSetting::Guard, static_cast<int>(GuardMode::All)));
    for (int i = 0; i < 30; ++i) run(0);
    run(training_action::kRecord);
    for (int i = 0; i < 60; ++i) run(0);
    run(training_action::kRecord);
    run(training_action::kPlay);
    for (int i = 0; i < 40; ++i) run(0);
    run(training_action::kResetLeft);
    run(training_action::Setting(TrainingSetting::Dummy, static_cast<int>(DummyMode::ComputerNormal)));
    for (int i = 0; i < 300; ++i) run(0);
    EXPECT_GT(f.Fighter(1).hitsTaken() + f.Fighter(2).hitsTaken(), 0);
    replay = f.round->replay();
  }
  EXPECT_FALSE(replay.frames.empty());
  EXPECT_GE(replay.hashes.size(), 5u);
  TrainingFixture again;
  again.Begin();
  again.Fighter(1).input = FighterInput::Computer;
  std::size_t played = 0, hash = 0;
  for (const auto& frame : replay.frames) {
    again.round->PlayReplayFrame(ReplayInputs::Keys, frame[0], frame[1]);
    ++played;
    if (hash < replay.hashes.size() && replay.hashes[hash].first == played) {
      EXPECT_EQ(again.round->StateChecksum(), replay.hashes[hash].second) << "after " << played << " frames";
      ++hash;
    }
  }
  EXPECT_EQ(hash, replay.hashes.size());
}

}  // namespace
