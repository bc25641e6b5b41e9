/*
 * Runs whole fights on a virtual clock and checks how a round ends, how the next one opens and who
 * wins the match. The RoundTest cases set the two fighters in the framework's config and call
 * StartFightRound themselves, so they can look at the round before any frame has run; the table
 * test and the computer fight go through FightFixture::Start. Hits are dealt straight through
 * TakeHit or SetLife, and a later engine frame lets the round react. The lockstep test needs no
 * engine: it packs, unpacks and compares button values.
 */
#include <gtest/gtest.h>

#include "framework/fight/FightTestKit.h"

using namespace framework::testing;

namespace {

// GoogleTest makes a new object of this for each TEST_F, so every such test gets its own engine,
// scene and framework, and an emptied journal.
struct RoundTest : FightFixture, ::testing::Test {};

TEST_F(RoundTest, AKnockOutEndsTheRoundAndTheNextRoundRefillsBothFighters) {
  FightSetup setup{FighterInput::None, FighterInput::None};
  // With two wins needed, the first knock-out ends only the round and the second ends the fight.
  setup.roundsToWin = 2;
  framework.config.player1 = TestFighter("Vela");
  framework.config.player2 = TestFighter("Mirou");
  FightRound& round = *StartFightRound(framework, setup);
  round.roundOverFrames = 5;
  engine::LogCapture log(engine.log());
  // The fighters must have started before the hit: Prepare sets the life to full, which would undo
  // a knock-out dealt before it.
  engine.Frame();
  MoveDefinition finisher = Jab();
  // Twice the full life of 1000; SetLife clamps the result to 0.
  finisher.damage = 2000;
  // TakeHit skips the search for a strike, so neither distance nor active frames matter. Box 0 is
  // the head in TestModel.
  Fighter(2).TakeHit(Fighter(1), finisher, 0);
  // The hit only puts the fighter into KnockedOut; the round counts the win when it runs its next
  // frame.
  engine.Frame();
  EXPECT_EQ(round.state(), RoundState::RoundOver);
  EXPECT_EQ(round.wins(1), 1);
  EXPECT_TRUE(log.Contains("Round 1: Vela wins, perfect"));
  // Its replay, saved now, would be of a fight left after a round.
  EXPECT_EQ(round.replay().summary, (framework::ReplaySummary{framework::ReplayEnd::Left, 0, {1, 0}}));

  // Full life was already written to the journal when the fight began, so without clearing it the
  // search below would find that old entry.
  Journal().clear();
  // The five frames of roundOverFrames, and one more in which the second round is under way.
  engine.RunFrames(6);
  EXPECT_EQ(round.state(), RoundState::Fighting);
  EXPECT_EQ(round.round(), 2);
  EXPECT_EQ(Fighter(2).life, 1000);
  EXPECT_EQ(Fighter(2).state(), FighterState::Idle);
  EXPECT_NE(std::find(Journal().begin(), Journal().end(), "Player2 skin 1"), Journal().end())
      << "the refill to full life refreshes the skins";

  Fighter(2).TakeHit(Fighter(1), finisher, 0);
  engine.Frame();
  EXPECT_EQ(round.state(), RoundState::FightOver);
  EXPECT_EQ(round.winner(), 1);
  EXPECT_TRUE(log.Contains("Vela wins the fight"));
  // Won by side 1, two rounds to none. The name before the colons is still the namespace, since
  // that lookup passes over the fixture's member called framework.
  EXPECT_EQ(round.replay().summary, (framework::ReplaySummary{framework::ReplayEnd::Won, 1, {2, 0}}));
}

// How a round ends by the clock or by two knock-outs at once, and what it
// does to the match: the larger share of its own life wins on time (whatever
// the two lives' sizes), equal shares and double knock-outs count for both,
// and both reaching the count together is a draw of the match.
TEST(RoundEnds, OnTimeByLifeShareAndDrawsCountForBoth) {
  struct Case {
    const char* name;
    float life1, life2;  // when the round ends (0: knocked out)
    float max2;          // side 2's life points
    bool onTime;
    int roundsToWin;
    int roundWinner;   // 0 a draw
    RoundState state;  // after the round
    int matchWinner;   // once the match is over
    bool perfect;
  } cases[] = {
      {"more life left wins on time", 600, 500, 1000, true, 2, 1, RoundState::RoundOver, 0, false},
      {"a share, not points, wins on time", 400, 300, 500, true, 2, 2, RoundState::RoundOver, 0, false},
      {"equal shares draw on time", 500, 250, 500, true, 2, 0, RoundState::RoundOver, 0, false},
      {"untouched on time is perfect", 1000, 10, 1000, true, 2, 1, RoundState::RoundOver, 0, true},
      {"a draw at match point draws the match", 500, 500, 1000, true, 1, 0, RoundState::FightOver, 0, false},
      {"a double knock-out is a draw", 0, 0, 1000, false, 2, 0, RoundState::RoundOver, 0, false},
      {"a knock-out at match point ends it", 700, 0, 1000, false, 1, 1, RoundState::FightOver, 1, false},
  };
  // Shares are life over own maximum: 400 of 1000 is 0.4 and loses to 300 of 500, which is 0.6,
  // while 500 of 1000 and 250 of 500 are both 0.5 and draw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FightFixture f;
    FightSetup setup{FighterInput::None, FighterInput::None};
    setup.roundsToWin = c.roundsToWin;
    // Zero seconds means a round without a clock, for which secondsLeft gives no value.
    setup.roundSeconds = c.onTime ? 30 : 0;
    FightRound& round = f.Start(TestFighter("Vela"), TestFighter("Mirou", {}, c.max2), setup);
    ASSERT_EQ(round.secondsLeft(), c.onTime ? std::optional<int>(30) : std::nullopt);
    // Set only after Start, whose frame has the fighters at full life; earlier values would be
    // overwritten.
    f.Fighter(1).SetLife(c.life1);
    f.Fighter(2).SetLife(c.life2);
    if (c.onTime) {
      // The last step of the time: one second's worth short of the end, the round still runs.
      f.engine.RunFrames(round.timeLeftFrames() - 50);
      EXPECT_EQ(round.secondsLeft(), 1);
      EXPECT_EQ(round.state(), RoundState::Fighting);
      f.engine.RunFrames(50);
    } else {
      f.engine.Frame();
    }
    EXPECT_EQ(round.state(), c.state);
    EXPECT_EQ(round.lastRoundWinner(), c.roundWinner);
    EXPECT_EQ(round.lastRoundTimeOut(), c.onTime);
    EXPECT_EQ(round.lastRoundPerfect(), c.perfect);
    // A draw (0) gives both sides a win, so a side stays at 0 only when the other one won the
    // round.
    EXPECT_EQ(round.wins(1), c.roundWinner == 2 ? 0 : 1);
    EXPECT_EQ(round.wins(2), c.roundWinner == 1 ? 0 : 1);
    if (c.state == RoundState::FightOver) {
      EXPECT_EQ(round.winner(), c.matchWinner);
    }
  }
}

TEST_F(RoundTest, EachRoundOpensWithItsIntroAndAFullClock) {
  FightSetup setup{FighterInput::None, FighterInput::None};
  setup.roundsToWin = 2;
  setup.roundSeconds = 60;
  setup.introFrames = 20;
  framework.config.player1 = TestFighter("Vela");
  framework.config.player2 = TestFighter("Mirou");
  // Called directly rather than through Start, which would already run a frame of the intro.
  FightRound& round = *StartFightRound(framework, setup);
  round.roundOverFrames = 5;
  EXPECT_EQ(round.state(), RoundState::Intro);
  engine.RunFrames(10);
  EXPECT_EQ(round.timeLeftFrames(), 3000) << "the clock waits for the call to fight";
  // 10 and 11 frames make 21, one past the intro of 20, so the clock has begun to run down from
  // 3000 (60 seconds at 50 frames each).
  engine.RunFrames(11);
  EXPECT_EQ(round.state(), RoundState::Fighting);
  EXPECT_LT(round.timeLeftFrames(), 3000);
  MoveDefinition finisher = Jab();
  finisher.damage = 2000;
  Fighter(2).TakeHit(Fighter(1), finisher, 0);
  // One frame to notice the knock-out, five of roundOverFrames and one to open the second round.
  engine.RunFrames(7);
  EXPECT_EQ(round.round(), 2);
  EXPECT_EQ(round.state(), RoundState::Intro);
  EXPECT_EQ(round.timeLeftFrames(), 3000) << "a new round gets the whole time again";
}

TEST_F(RoundTest, ASideWithoutAFighterCannotStartAFight) {
  engine::LogCapture log(engine.log());
  framework.config.player1 = TestFighter("Vela");
  EXPECT_EQ(StartFightRound(framework, {}), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "The fight cannot start: side 2 has no fighter"));
  EXPECT_EQ(scene.Find("Player1"), nullptr) << "nothing is left half-built";
  // Looked up again after a frame, so that anything which would turn up only once the engine runs
  // is caught too.
  engine.Frame();
  EXPECT_EQ(scene.FindByPath("Player1"), nullptr);
  EXPECT_EQ(scene.FindByPath("Round"), nullptr);
  EXPECT_FALSE(framework.fightRunning);
}

// Two computer opponents fight to the end; the same fight twice is the same
// frame for frame.
std::vector<std::string> ComputerFight() {
  // A fixture of its own for each call, so the second fight inherits no engine, scene or fighter
  // from the first.
  FightFixture f;
  f.framework.config.p1UseWeapon = f.framework.config.p2UseWeapon = true;
  f.Start(TestFighter("Vela"), TestFighter("Mirou"), {FighterInput::Computer, FighterInput::Computer});
  std::vector<std::string> trace;
  // The limit of 3000 frames, a minute of play, keeps the test finite when neither side wins by
  // then.
  for (int i = 0; i < 3000 && f.scene.FindByPath("Round")->GetComponent<FightRound>()->state() != RoundState::FightOver;
       ++i) {
    f.engine.Frame();
    // One entry a frame, both lives and then both places along x; a difference in depth shows only
    // once it changes one of these.
    trace.push_back(engine::FormatNumber(f.Fighter(1).life) + "/" + engine::FormatNumber(f.Fighter(2).life) + "@" +
                    engine::FormatNumber(f.Fighter(1).x()) + "," + engine::FormatNumber(f.Fighter(2).x()));
  }
  return trace;
}

TEST(RoundDeterminism, TheSameFightTwiceIsTheSameFrameForFrame) {
  const auto a = ComputerFight();
  const auto b = ComputerFight();
  EXPECT_EQ(a, b);
  // Must stop the test here when it fails, as front and back may not be called on an empty vector.
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a.front(), a.back()) << "the fighters did fight";
}

}  // namespace

namespace {

TEST(LockstepButtons, TravelAsSixteenBitsAndAPressCountsOnceHoweverOftenItsFrameRepeats) {
  using framework::ButtonPress;
  using framework::LockstepButtons;
  // Walks in both directions and counts up to 3, in differing combinations, so that a field too
  // narrow or overlapping another comes back changed.
  const LockstepButtons cases[] = {
      {},
      {.walk = 1},
      {.walk = -1, .block = true},
      {.attack = ButtonPress::Button4, .attackCount = 3, .stanceCount = 2},
      {.walk = 1, .block = true, .attack = ButtonPress::Button2, .attackCount = 1, .stanceCount = 3},
      {.attackCount = 2, .rematch = true},
      {.walk = -1, .stanceCount = 1, .grabCount = 3},
  };
  for (const auto& b : cases) EXPECT_EQ(framework::UnpackButtons(framework::PackButtons(b)), b);
  EXPECT_EQ(framework::UnpackButtons(0x3).walk, 0) << "both walk bits: stand still";

  const LockstepButtons held{.walk = 1, .attack = ButtonPress::Button1, .attackCount = 1};
  const auto first = framework::CommandsFrom(held, {});
  EXPECT_EQ(first.attack, ButtonPress::Button1);
  EXPECT_EQ(first.walk, 1);
  // The second argument is the frame before. A press is a change of count: from 0 to 1 above gave
  // Button1, while 1 after 1 gives none. Walking is a state and is passed on as it is.
  const auto again = framework::CommandsFrom(held, held);
  EXPECT_EQ(again.attack, ButtonPress::None) << "the same count again is no new press";
  EXPECT_EQ(again.walk, 1) << "a held key stays held";
  const LockstepButtons stance{.stanceCount = 1};
  EXPECT_TRUE(framework::CommandsFrom(stance, {}).nextStance);
  EXPECT_FALSE(framework::CommandsFrom(stance, stance).nextStance);
}

}  // namespace
