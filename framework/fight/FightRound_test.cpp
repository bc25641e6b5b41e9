#include <gtest/gtest.h>

#include "framework/fight/FightTestKit.h"

using namespace fighttest;

namespace {

struct RoundTest : FightFixture, ::testing::Test {};

TEST_F(RoundTest, AKnockOutEndsTheRoundAndTheNextRoundRefillsBothFighters) {
  FightSetup setup{FighterInput::None, FighterInput::None};
  setup.roundsToWin = 2;
  framework.config.player1 = TestFighter("Vela");
  framework.config.player2 = TestFighter("Mirou");
  FightRound& round = *StartFightRound(framework, setup);
  round.roundOverFrames = 5;
  engine::LogCapture log(engine.log());
  engine.Frame();
  MoveDefinition finisher = Jab();
  finisher.damage = 2000;
  Fighter(2).TakeHit(Fighter(1), finisher, 0);
  engine.Frame();
  EXPECT_EQ(round.state(), RoundState::RoundOver);
  EXPECT_EQ(round.wins(1), 1);
  EXPECT_TRUE(log.Contains("Round 1: Vela wins"));
  // Its replay, saved now, would be of a fight left after a round.
  EXPECT_EQ(round.replay().summary, (framework::ReplaySummary{framework::ReplayEnd::Left, 0, {1, 0}}));

  Journal().clear();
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
  EXPECT_EQ(round.replay().summary, (framework::ReplaySummary{framework::ReplayEnd::Won, 1, {2, 0}}));
}

TEST_F(RoundTest, ASideWithoutAFighterCannotStartAFight) {
  engine::LogCapture log(engine.log());
  framework.config.player1 = TestFighter("Vela");
  EXPECT_EQ(StartFightRound(framework, {}), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "The fight cannot start: side 2 has no fighter"));
  EXPECT_EQ(scene.Find("Player1"), nullptr) << "nothing is left half-built";
  engine.Frame();
  EXPECT_EQ(scene.FindByPath("Player1"), nullptr);
  EXPECT_EQ(scene.FindByPath("Round"), nullptr);
  EXPECT_FALSE(framework.fightRunning);
}

// Two computer opponents fight to the end; the same fight twice is the same
// frame for frame.
std::vector<std::string> ComputerFight() {
  FightFixture f;
  f.framework.config.p1UseWeapon = f.framework.config.p2UseWeapon = true;
  f.Start(TestFighter("Vela"), TestFighter("Mirou"), {FighterInput::Computer, FighterInput::Computer});
  std::vector<std::string> trace;
  for (int i = 0; i < 3000 && f.scene.FindByPath("Round")->GetComponent<FightRound>()->state() != RoundState::FightOver; ++i) {
    f.engine.Frame();
    trace.push_back(engine::FormatNumber(f.Fighter(1).life) + "/" + engine::FormatNumber(f.Fighter(2).life) + "@" +
                    engine::FormatNumber(f.Fighter(1).x()) + "," + engine::FormatNumber(f.Fighter(2).x()));
  }
  return trace;
}

TEST(RoundDeterminism, TheSameFightTwiceIsTheSameFrameForFrame) {
  const auto a = ComputerFight();
  const auto b = ComputerFight();
  EXPECT_EQ(a, b);
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a.front(), a.back()) << "the fighters did fight";
}

}  // namespace

namespace {

TEST(LockstepButtons, TravelAsSixteenBitsAndAPressCountsOnceHoweverOftenItsFrameRepeats) {
  using framework::ButtonPress;
  using framework::LockstepButtons;
  const LockstepButtons cases[] = {
      {},
      {.walk = 1},
      {.walk = -1, .block = true},
      {.attack = ButtonPress::Button4, .attackCount = 3, .stanceCount = 2},
      {.walk = 1, .block = true, .attack = ButtonPress::Button2, .attackCount = 1, .stanceCount = 3},
  };
  for (const auto& b : cases) EXPECT_EQ(framework::UnpackButtons(framework::PackButtons(b)), b);
  EXPECT_EQ(framework::UnpackButtons(0x3).walk, 0) << "both walk bits: stand still";

  const LockstepButtons held{.walk = 1, .attack = ButtonPress::Button1, .attackCount = 1};
  const auto first = framework::CommandsFrom(held, {});
  EXPECT_EQ(first.attack, ButtonPress::Button1);
  EXPECT_EQ(first.walk, 1);
  const auto again = framework::CommandsFrom(held, held);
  EXPECT_EQ(again.attack, ButtonPress::None) << "the same count again is no new press";
  EXPECT_EQ(again.walk, 1) << "a held key stays held";
  const LockstepButtons stance{.stanceCount = 1};
  EXPECT_TRUE(framework::CommandsFrom(stance, {}).nextStance);
  EXPECT_FALSE(framework::CommandsFrom(stance, stance).nextStance);
}

}  // namespace
