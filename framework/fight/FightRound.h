#pragma once
// The round: steps both fighters once per simulation step while the fight
// runs, ends the round when a life reaches 0 or its time runs out, refills
// both fighters for the next round, and ends the fight when a side has won
// enough rounds.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightStepHook.h"
#include "framework/fight/FighterController.h"
#include "framework/fight/MatchRules.h"
#include "framework/fight/Replay.h"
#include "framework/netcode/NetcodeSession.h"

namespace framework {

class FightFramework;

// Intro: "Round N" and the call to fight, the fighters held where they stand.
enum class RoundState { Fighting = 0, RoundOver = 1, FightOver = 2, Intro = 3 };

// One side's 16 button bits in a lockstep frame. Held keys travel as levels;
// a press travels as a count that changes once per press, so that a frame
// declared with the same bits twice is still one press, and a press waiting
// for the next declared frame is not lost. Bits 0-1 walk (1 towards +x, 2
// towards -x), 2 guard, 3-5 the latest attack's button, 6-7 the attack
// presses so far (modulo 4), 8-9 the stance changes so far (modulo 4), 10
// the player wants a rematch of the match that is over, 11-12 the throws so far (modulo 4),
// 13-14 the sidesteps so far (modulo 4).
struct LockstepButtons {
  int walk = 0;
  bool block = false;
  ButtonPress attack = ButtonPress::None;
  std::uint8_t attackCount = 0;
  std::uint8_t stanceCount = 0;
  bool rematch = false;
  std::uint8_t grabCount = 0;
  std::uint8_t sidestepCount = 0;
  friend bool operator==(const LockstepButtons&, const LockstepButtons&) = default;
};
std::uint16_t PackButtons(const LockstepButtons& buttons);
LockstepButtons UnpackButtons(std::uint16_t bits);
// The commands of a frame, given the side's buttons in the frame before.
FighterCommands CommandsFrom(const LockstepButtons& now, const LockstepButtons& before);
std::string_view EnumName(RoundState state);

// Everything of the fight that a later simulation step reads: the round,
// both fighters and the fight's clock, in fixed size.
struct FightSnapshot {
  std::int64_t fightFrame = 0;
  std::int64_t frame = 0;
  std::int32_t state = 0, round = 1, p1Wins = 0, p2Wins = 0, winner = 0, waitFrames = 0;
  std::int32_t timeLeft = 0, introLeft = 0, lastRoundWinner = -1, lastRoundFlags = 0;
  std::int32_t overFrames = 0, rematchVotes = 0, matches = 0;
  std::int64_t matchStart = -1;
  std::uint16_t before1 = 0, before2 = 0;
  std::array<FighterSnapshot, 2> fighters{};
  SpawnedState spawned;  // the objects the fight's steps spawned
  bool hasHook = false;  // a mode laid over the fight (training) and its state
  HookState hook;
  friend bool operator==(const FightSnapshot&, const FightSnapshot&) = default;
};
void HashFightSnapshot(StateHash& hash, const FightSnapshot& snapshot);
// Which part of two saved states differs ("the round", "fighter 1",
// "fighter 2", "the spawned objects", "the step hook's state"), or none when
// they are the same.
std::optional<std::string_view> FirstDifference(const FightSnapshot& a, const FightSnapshot& b);

// The saved starts of the latest frames, in fixed slots: saving never
// allocates, and a frame older than the ring is gone.
class FightStateRing {
 public:
  static constexpr std::size_t kSlots = 16;
  FightSnapshot& SlotFor(std::int64_t frame);
  const FightSnapshot* Find(std::int64_t frame) const;
  void Clear() { frames_.fill(-1); }

 private:
  std::array<FightSnapshot, kSlots> slots_{};
  std::array<std::int64_t, kSlots> frames_ = [] {
    std::array<std::int64_t, kSlots> a{};
    a.fill(-1);
    return a;
  }();
};

// How a fight is set up from the framework's per-side values.
struct FightSetup {
  FighterInput p1Input = FighterInput::Keyboard;
  FighterInput p2Input = FighterInput::Computer;
  int roundsToWin = 1;
  int roundSeconds = 0;  // 0: no time limit
  int introFrames = 0;
  CpuLevel cpuLevel = CpuLevel::Normal;  // of a side the computer drives
  std::uint32_t seed = 1;                // of the computer's random numbers
  FightRules rules = kCurrentRules;      // a replay's fight plays by its own
  float startDistance = 3;
  AttachStickyParticle attachStickyParticle{};  // handed to both fighters
};

class FightRound : public engine::Component, public StateChecksumSource, public RollbackSimulation {
 public:
  engine::Ref<FighterController> fighter1, fighter2;
  int roundsToWin = 1;
  int roundOverFrames = 90;  // the pause between a knock-out and the next round
  float startDistance = 3;   // the fighters start this far apart, side 1 on the left
  int roundFrames = 0;       // the time a round lasts, in simulation steps; 0: no limit
  int introFrames = 0;       // the steps of each round's opening before the fighters may act
  // A mode laid over a local fight (training): stepped, saved and hashed with it.
  engine::Ref<FightStepHook> stepHook;

  RoundState state() const { return state_; }
  int round() const { return round_; }
  int wins(int side) const { return side == 1 ? p1Wins_ : p2Wins_; }
  // The winner's side once the fight is over, 0 for none or a draw.
  int winner() const { return winner_; }
  std::int64_t frame() const { return frame_; }
  // The steps left before the round's time runs out (roundFrames when it has none).
  int timeLeftFrames() const { return timeLeft_; }
  // The time left in whole seconds, rounded up; none when a round has no time limit.
  std::optional<int> secondsLeft() const;
  // How the last round ended: its winner (0 a draw, -1 no round over yet),
  // whether the winner lost no life, whether the time ran out.
  int lastRoundWinner() const { return lastRoundWinner_; }
  bool lastRoundPerfect() const { return (lastRoundFlags_ & kPerfect) != 0; }
  bool lastRoundTimeOut() const { return (lastRoundFlags_ & kTimeOut) != 0; }
  // Round 1 from its opening, with no wins (StartFightRound calls it once the rules are set).
  void BeginMatch();
  // A local fight: the current round starts again from its opening (both
  // fighters back in place at full life, the whole time), the wins as they
  // are, at the start of the next step. Its replay records it with that step.
  // Ignored in a network game.
  void RestartRound();
  // How the fight was set up (StartFightRound keeps it), for a rematch.
  const FightSetup& setup() const { return setup_; }
  void SetSetup(const FightSetup& setup) { setup_ = setup; }
  const std::string& replayStage() const { return recording_.stage; }
  // Replay frames of a local fight carry this bit in side 1's commands (or, in a sync test's replay, its buttons) on
  // the step a round restarted.
  static constexpr std::uint16_t kRestartMark = 1u << 15;
  // Replay frames carry the step hook's command of a step in side 2's bits 8 to 14 (frames of keys only).
  static constexpr int kActionShift = 8;

  // A network game's rematch: once the match is over, each player may ask
  // for another within the window; when both have, the next match starts on
  // both peers in the same frame (both fighters as at the fight's start, round
  // 1, no wins), and it is a replay of its own. Past the window it is declined.
  int rematchWindowFrames = 19 * 50;  // the result's 3.5 s and 15 s to choose, with room to spare
  void VoteRematch() { rematchVoteFor_ = matches_; }
  bool rematchVoted() const { return rematchVoteFor_ == matches_; }
  // Whose votes are in (bit 0 side 1, bit 1 side 2), the matches played before this one.
  int rematchVotes() const { return rematchVotes_; }
  int matchesBefore() const { return matches_; }
  bool rematchDeclined() const { return state_ == RoundState::FightOver && overFrames_ > rematchWindowFrames; }
  // Whole seconds left to choose a rematch.
  int rematchSecondsLeft() const;
  // A replay played back: the two sides' buttons in the frame before its first.
  void SetButtonsBefore(std::uint16_t side1, std::uint16_t side2);

  // One simulation step (FixedUpdate calls it while the framework's fight runs).
  void Step();
  // One step of a paused local fight, the fight's clock with it (frame by frame).
  void StepPaused();
  // One simulation step with the given commands for the two sides, whatever
  // drives the fighters otherwise.
  void Step(const FighterCommands& side1, const FighterCommands& side2);

  // A network game: from now on the round steps once per lockstep frame of
  // the session, with both sides' commands from that frame's buttons, so that
  // both peers run the same fight frame by frame. Each simulation step it
  // reads the local player's keys (side 1's keys, whichever side the player
  // has) and hands them to the session as the local side's buttons.
  void RunInLockstep(NetcodeSession& session);
  bool inLockstep() const { return lockstep_; }

  // A network game with rollback: the session runs the fight's frames ahead
  // of the confirmed ones, with the other side's buttons predicted, and goes
  // back to the first wrong frame when they turn out otherwise. The switch is
  // made in a lockstep frame, so it happens on both peers in the same frame.
  void RunWithRollback(NetcodeSession& session);
  bool inRollback() const { return rollback_; }

  // A sync test: every step of a local fight is followed by going back this
  // many frames (as far as saved) and simulating forward again with the same
  // inputs. Both runs go the way an online fight's frames go: each side's
  // keys become the buttons a peer would send, and the frames run from those
  // buttons and the saved states alone. The whole saved state is compared
  // right after going back and after every frame simulated again; one that
  // differs from the straight run's is an error line naming the frame and
  // the part. 0: off. A replay recorded meanwhile holds the buttons.
  int syncTestFrames = 0;
  std::int64_t syncTestMismatches() const { return syncTestMismatches_; }
  std::int64_t syncTestFramesChecked() const { return syncTestChecked_; }
  // For checking the sync test itself: called before every restore with the
  // live state and a copy of the saved one, which it may change (a test
  // leaves a field out of the restore by copying the live value over).
  std::function<void(const FightSnapshot& live, FightSnapshot& saved)> beforeRestore;

  // The fight as of its latest confirmed frame, which is what the battle
  // display's alerts follow, so that no alert shows for a predicted frame
  // that a rollback may take back. Where nothing is predicted (a local fight,
  // lockstep, a replay) every frame is confirmed as it runs: the present.
  struct Confirmed {
    RoundState state = RoundState::Fighting;
    int round = 1;
    int winner = 0;
    std::array<float, 2> life{};
    // How the last round ended (as lastRoundWinner, lastRoundPerfect, lastRoundTimeOut).
    int lastRoundWinner = -1;
    bool perfect = false, timeOut = false;
    // Each fighter's hits taken so far, how the last one went, and its own combo.
    std::array<int, 2> hitsTaken{}, comboHits{};
    std::array<HitResult, 2> lastHit{};
    std::array<bool, 2> counterHit{};
  };
  Confirmed confirmed() const;

  // The fight as a replay: recorded from its first frame on (in a network
  // game the confirmed frames, up to the one the fight ended in, or to the
  // one both peers keep when a player left), and saved when the round goes
  // when a ReplaySettings service names a folder.
  bool recordReplay = true;
  // False: recorded, but no file is written (a replay that needs more than the fight to play back).
  bool saveReplayFile = true;
  Replay replay() const;
  void SetReplayStage(std::string stage) { recording_.stage = std::move(stage); }
  // Who fights, as the replay names them (StartFightRound calls it).
  void StartRecording(Replay header);
  // One frame of a replay played back: its two numbers as the replay's kind says.
  void PlayReplayFrame(ReplayInputs kind, std::uint16_t side1, std::uint16_t side2);

  // The fight's saved state: save, restore exactly, hash.
  void SaveState(FightSnapshot& out) const;
  void RestoreState(const FightSnapshot& in);

  // RollbackSimulation
  void SaveFrame(std::int64_t frame) override;
  bool LoadFrame(std::int64_t frame) override;
  void SimulateFrame(std::int64_t frame, const FrameInput& side1, const FrameInput& side2) override;
  std::optional<std::uint32_t> SavedHash(std::int64_t frame) const override;
  std::uint32_t CurrentHash() const override { return StateChecksum(); }
  void BeginResimulation(std::int64_t frame) override;
  void EndResimulation() override;
  std::string DescribeState() const override;

  // The round and both fighters: everything a later step depends on.
  std::uint32_t StateChecksum() const override;

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;
  void FixedUpdate() override;
  void OnDestroy() override;

 private:
  static constexpr int kPerfect = 1, kTimeOut = 2;
  void EndRound(bool timeOut);
  void NextRound();
  void OpenRound();
  // `action`: the step hook's command of the frame (a local fight's sync test).
  void LockstepFrame(std::int64_t frame, const FrameInput& side1, const FrameInput& side2, std::uint8_t action = 0);
  void FollowRematch(std::int64_t frame, bool side1, bool side2);
  void StartNextMatch(std::int64_t frame);
  // The recording of a match that is over is saved, and the next match's begins at `firstFrame`.
  void SplitRecording(std::int64_t firstFrame, std::int64_t clockBefore, std::uint16_t before1, std::uint16_t before2);
  // One step with the players' keys; a computer-driven side decides inside the step.
  void StepWithKeys(const FighterCommands& keys1, const FighterCommands& keys2, std::uint8_t action = 0);
  void SyncTestStep();
  // The sync test's comparison of the live state with a saved one; false, with an error line, when they differ.
  bool SameAsSaved(const FightSnapshot& saved, std::int64_t frame, std::int64_t now, std::string_view when);
  void ConfirmFrame(std::int64_t frame, std::uint32_t hash);
  // What a round's end and start tell (the log lines): once per frame that
  // happens, from confirmed frames only.
  enum class EventKind : std::uint8_t { RoundWon, FightWon, RoundStarts, RoundFights, RoundRestarts, Rematch };
  struct FightEvent {
    std::int64_t frame = 0;
    EventKind kind = EventKind::RoundWon;
    int round = 0, winner = 0;
    int flags = 0;  // of a round won: kPerfect, kTimeOut
  };
  void Tell(EventKind kind, int round, int winner, int flags = 0);
  void Announce(const FightEvent& event);
  // The line an event is told in, reused so that telling one allocates nothing once it has grown.
  std::string announcement_;
  void RecordKeys(const FighterCommands& keys1, const FighterCommands& keys2, bool restart = false,
                  std::uint8_t action = 0);
  void RecordButtons(std::int64_t frame, std::uint16_t side1, std::uint16_t side2, bool hashNow);
  void SaveReplayFile();
  // The step hook's start, taken as the replay's first frame is about to run.
  void NoteReplayStart();
  // The local side's buttons of a confirmed frame, for the match's spectators.
  void TellSpectators(std::int64_t frame);
  void Unsubscribe();
  void ReadLocalKeys();
  void ReadKeysAsFramesAreDeclared(NetcodeSession& session);
  void KeepWhatBothPeersKeep(NetcodeSession& session);

  engine::Ref<FightFramework> framework_;
  engine::Ref<NetcodeSession> session_;
  bool lockstep_ = false;
  bool rollback_ = false;
  int frameSubscription_ = 0;
  FightStateRing ring_;
  // The sync test's buttons by frame, side 1's with kRestartMark on a step a round restarted.
  std::array<std::array<std::uint16_t, 2>, FightStateRing::kSlots> syncInputs_{};
  std::array<std::uint8_t, FightStateRing::kSlots> syncActions_{};  // the step hook's command by frame
  LockstepButtons syncKeys1_, syncKeys2_;                           // each side's keys as the sync test sends them
  void ApplyRestart();
  FightSetup setup_;
  bool restartPending_ = false;
  std::int64_t syncTestMismatches_ = 0, syncTestChecked_ = 0;
  // Events of predicted frames wait for their frame's confirmation; going
  // back takes back those of the frames gone.
  std::array<FightEvent, 8> pending_{};
  std::size_t pendingCount_ = 0;
  std::int64_t simulatingFrame_ = -1;  // the session's frame being simulated
  std::int64_t nextFrame_ = -1;        // the session's frame the live state starts
  std::int64_t firstFrame_ = -1;       // the session's first frame of the fight
  std::int64_t lastConfirmed_ = -1;
  // Where frames are final, the last event told, by step and order within it,
  // so that a frame simulated again tells nothing twice.
  std::int64_t lastToldStep_ = -1;
  int lastToldInStep_ = -1, eventsInStep_ = 0;
  Replay recording_;
  std::int64_t recordFirst_ = -1;
  std::size_t confirmedCount_ = 0;
  std::optional<std::size_t> endedAt_;  // frames recorded when the fight ended
  int confirmedSubscription_ = 0;
  int endSubscription_ = 0;
  std::optional<std::size_t> keptFrames_;  // frames of a network game that both peers keep
  bool replaySaved_ = false;
  std::int64_t lastKeyStep_ = -1;
  LockstepButtons local_;              // what the local player's keys say now
  LockstepButtons before1_, before2_;  // each side's buttons in the last lockstep frame

  RoundState state_ = RoundState::Fighting;
  int round_ = 1;
  int p1Wins_ = 0, p2Wins_ = 0;
  int winner_ = 0;
  int waitFrames_ = 0;
  int timeLeft_ = 0;
  int introLeft_ = 0;
  int lastRoundWinner_ = -1;
  int lastRoundFlags_ = 0;
  int overFrames_ = 0, rematchVotes_ = 0, matches_ = 0;
  std::int64_t matchStart_ = -1;  // the network frame the current match's first frame follows
  int rematchVoteFor_ = -1;       // the local player's vote, for the match after that many
  int recordedMatches_ = 0;       // the matches whose replays are split off
  std::int64_t frame_ = 0;
};

// Builds both fighters from the framework's chosen fighters (FightConfig) in
// their chosen costumes, as root objects "Player1" and "Player2", adds the
// round on an object "Round", and starts the framework's fight. In a network
// game (a running NetcodeSession in the scene) both fighters take their
// commands from the lockstep frames, whatever the setup's inputs say, and the
// round runs in lockstep. Returns none, with an error line, when a side has no
// fighter or its model has no FighterController.
FightRound* StartFightRound(FightFramework& framework, const FightSetup& setup);

}  // namespace framework
