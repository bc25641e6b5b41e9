// The sync test as the safety net of the fight's saved state: it runs the
// frames the way an online fight does, compares the whole state after going
// back and after every frame simulated again, and so fails when any one field
// of the state is left out of a restore. It also tells the round's news once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "engine/Log.h"

namespace {

using framework::FighterInput;
using framework::FightRound;
using framework::FightSnapshot;

using LeaveOut = std::function<void(const FightSnapshot& live, FightSnapshot& saved)>;

// Two fights of the roster's first fighters with their weapons, over two
// rounds won, under a sync test of 8 frames: side 1 walks, jabs, slashes,
// guards, throws (once stepping away), sidesteps (into the screen and, with
// the guard, out of it) and changes stance against the
// computer (side 1 wins); or side 2
// does the same on the script's keys against a side 1 that seldom acts
// (side 2 wins).
struct SyncTestFight {
  engine::Engine e{std::make_unique<engine::VirtualClock>(50)};  // one fixed step per frame
  engine::Scene& scene = e.CreateScene("fight");
  framework::FightFramework& fw =
      scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  FightRound* round = nullptr;
  bool computer;

  SyncTestFight(bool againstComputer, const LeaveOut& leaveOut) : computer(againstComputer) {
    const auto roster = content::FightRoster();
    fw.SetPlayer(1, roster[0]);
    fw.SetPlayer(2, roster[1]);
    fw.SetUseWeapon(1, true);
    fw.SetUseWeapon(2, true);
    // Rounds of 60 s, each opened by 20 steps of its calls.
    round = content::BeginFight(
        fw, {FighterInput::Keyboard, computer ? FighterInput::Computer : FighterInput::Script, 2, 60, 20});
    if (!round) return;
    round->syncTestFrames = 8;
    if (leaveOut) round->beforeRestore = leaveOut;
  }

  // Frames until the fight is over (and a little after), or the first mismatch when `untilMismatch`.
  void Run(bool untilMismatch) {
    // "z x": both at once, a throw.
    static const char* const kSide1[] = {"right", "z", "z x",  "up",       "x", "space",      "right", "c",
                                         "down",  "z", "left", "left z x", "v", "down space", "z"};
    static const char* const kSide2[] = {"j", "a", "a", "i", "s", "j", "d", "k", "a", "l", "f", "a"};
    int after = 0;
    for (int i = 0; i < 6000 && after < 30; ++i) {
      if (untilMismatch && round->syncTestMismatches() > 0) return;
      std::vector<std::string> keys;
      const int side1Every = computer ? 9 : 31;
      auto add = [&keys](std::string_view pressed) {
        for (std::size_t at = 0; at < pressed.size();
             at = pressed.find(' ', at) == std::string_view::npos ? pressed.size() : pressed.find(' ', at) + 1)
          keys.emplace_back(pressed.substr(at, pressed.find(' ', at) - at));
      };
      if (i % side1Every == 0) add(kSide1[(i / side1Every) % std::size(kSide1)]);
      if (!computer && i % 9 == 4) add(kSide2[(i / 9) % std::size(kSide2)]);
      for (const auto& k : keys) e.input().PressKey(k);
      e.Frame();
      for (const auto& k : keys) e.input().ReleaseKey(k);
      if (round->state() == framework::RoundState::FightOver) ++after;
    }
  }
};

TEST(SyncTest, AFightWithEveryFieldRestoredPassesAndTellsTheOutcomeOnce) {
  for (const bool computer : {true, false}) {
    SyncTestFight fight(computer, nullptr);
    ASSERT_NE(fight.round, nullptr);
    engine::LogCapture log(fight.e.log());
    fight.Run(false);
    EXPECT_EQ(fight.round->state(), framework::RoundState::FightOver) << "computer " << computer;
    const int winner = fight.round->winner();
    ASSERT_NE(winner, 0) << "computer " << computer;
    EXPECT_EQ(fight.round->wins(winner), 2);
    EXPECT_GT(fight.round->syncTestFramesChecked(), 1000);
    EXPECT_EQ(fight.round->syncTestMismatches(), 0);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0u);
    // Each frame ran nine times; its news is told once: each round's opening and end, then the fight's.
    std::vector<std::string> told;
    for (const auto& line : log.lines())
      if (line.text.starts_with("Round") || line.text.find("the fight") != std::string::npos) told.push_back(line.text);
    const std::string name = winner == 1 ? "Vela" : "Mirou";
    const int rounds = fight.round->round();
    ASSERT_EQ(told.size(), static_cast<std::size_t>(3 * rounds)) << "computer " << computer;
    std::size_t at = 0;
    for (int r = 1; r <= rounds; ++r) {
      const std::string n = "Round " + std::to_string(r);
      if (r > 1) {
        EXPECT_EQ(told[at++], n);
      }
      EXPECT_EQ(told[at++], n + ": fight");
      EXPECT_TRUE(told[at].starts_with(n + ": ") && told[at].find(" wins") != std::string::npos) << told[at];
      ++at;
    }
    EXPECT_EQ(told.back(), name + " wins the fight") << "computer " << computer;
  }
}

// Leaving a field out of the restore: the live value stays where the saved one belonged.
#define ROUND_FIELD(name)                                                                  \
  {                                                                                        \
#name, [](const FightSnapshot& live, FightSnapshot& saved) { saved.name = live.name; } \
  }
#define FIGHTER_FIELD(name)                                                        \
  {                                                                                \
#name, [](const FightSnapshot& live, FightSnapshot& saved) {                     \
      for (std::size_t i = 0; i < 2; ++i) saved.fighters[i].name = live.fighters[i].name; \
    } \
  }

TEST(SyncTest, LeavingAnyOneFieldOutOfTheRestoreFailsIt) {
  // Not in the table, as every step derives them again: the facing and the
  // animation's mirror (from where the two stand); nor, as no fight of the
  // framework changes them, the
  // effect clock kept outside a framework's fight, the number of clothing
  // pieces (the model's); nor, as only a network game's rematch
  // changes them, the rematch votes, the matches before and the match's start.
  const std::vector<std::pair<const char*, LeaveOut>> fields = {
      ROUND_FIELD(fightFrame),
      ROUND_FIELD(frame),
      ROUND_FIELD(state),
      ROUND_FIELD(round),
      ROUND_FIELD(p1Wins),
      ROUND_FIELD(p2Wins),
      ROUND_FIELD(winner),
      ROUND_FIELD(waitFrames),
      ROUND_FIELD(timeLeft),
      ROUND_FIELD(introLeft),
      ROUND_FIELD(lastRoundWinner),
      ROUND_FIELD(lastRoundFlags),
      ROUND_FIELD(overFrames),
      ROUND_FIELD(before1),
      ROUND_FIELD(before2),
      ROUND_FIELD(spawned),
      FIGHTER_FIELD(life),
      FIGHTER_FIELD(position),
      FIGHTER_FIELD(heading),
      FIGHTER_FIELD(sidestepDirection),
      FIGHTER_FIELD(state),
      FIGHTER_FIELD(stateFrame),
      FIGHTER_FIELD(stunFrames),
      FIGHTER_FIELD(walkFramesLeft),
      FIGHTER_FIELD(walkDirection),
      FIGHTER_FIELD(move),
      FIGHTER_FIELD(moveLanded),
      FIGHTER_FIELD(lastHit),
      FIGHTER_FIELD(stance),
      FIGHTER_FIELD(hitBox),
      FIGHTER_FIELD(animation),
      FIGHTER_FIELD(animationFrame),
      FIGHTER_FIELD(computerCooldown),
      FIGHTER_FIELD(computerPattern),
      FIGHTER_FIELD(computerAttacksSeen),
      FIGHTER_FIELD(computerOpponentWasAttacking),
      FIGHTER_FIELD(computerSeenAttackIn),
      FIGHTER_FIELD(computerRandom),
      FIGHTER_FIELD(hitStop),
      FIGHTER_FIELD(bufferedAttack),
      FIGHTER_FIELD(bufferAge),
      FIGHTER_FIELD(comboHits),
      FIGHTER_FIELD(guardFrames),
      FIGHTER_FIELD(lastHitCounter),
      FIGHTER_FIELD(hitsTaken),
      FIGHTER_FIELD(whiffs),
      FIGHTER_FIELD(grabHolding),
      FIGHTER_FIELD(grabSwap),
      FIGHTER_FIELD(grabLeft),
      FIGHTER_FIELD(clothing),
  };
  for (const auto& [field, leaveOut] : fields) {
    std::int64_t mismatches = 0;
    for (const bool computer : {true, false}) {
      SyncTestFight fight(computer, leaveOut);
      ASSERT_NE(fight.round, nullptr);
      engine::LogCapture log(fight.e.log());
      fight.Run(true);
      mismatches = fight.round->syncTestMismatches();
      if (mismatches > 0) {
        EXPECT_GT(log.Count(engine::LogLevel::Error), 0u) << field;
        break;
      }
    }
    EXPECT_GT(mismatches, 0) << field << " left out of the restore passed the sync test";
  }
}

}  // namespace
