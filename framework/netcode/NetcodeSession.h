#pragma once
// Lockstep over a multiplayer backend's unreliable messages. Each side's
// values for frame f are repeated in every message until the other side
// acknowledges them; frame f runs only when both sides' values for it are
// known, so both peers run the same rules in the same frame. The input delay
// comes from the round-trip time. After every frame both peers fold a
// checksum of their state into a running value and compare it; a mismatch
// logs an error line.
//
// So that a lost message costs little: a message goes out after every fixed
// step, again in every engine frame while values are unacknowledged, and at
// once when one brings new values (the acknowledgement, with our own values
// again). Each side declares one frame per step whether or not frames could
// run, and a frame that had to wait is made up for in a later step.
//
// The fight runs with rollback inside the same session: switched to in a
// lockstep frame (so on both peers in the same frame), one's own buttons
// apply after rollbackInputDelay frames, the other side's are predicted (the
// latest known, held), and the simulation saves the start of every frame. An
// input that turns out otherwise takes the fight back to that frame and
// simulates forward again within the same step. The menus' part of every
// frame (the synchronized clock, the options, the screen's step) runs only
// once both sides' values are known, as in lockstep; so do the synchronized
// actions, which therefore never need taking back. Peers compare the hash of
// confirmed frames only; a mismatch writes a desync report and ends the match.
// The side that finds it tells the other (with the frame) in every message
// from then on, so that both write their report and end alike, even when the
// other's own comparison never comes (its hashes lost, or the leave first).
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Ref.h"
#include "framework/netcode/FrameRing.h"
#include "framework/netcode/LockstepMessage.h"
#include "framework/netcode/MultiplayerBackend.h"

namespace framework {

class FightFramework;

// A screen whose state both peers must agree on offers a checksum of it.
class StateChecksumSource {
 public:
  virtual ~StateChecksumSource() = default;
  virtual std::uint32_t StateChecksum() const = 0;
};

// A simulation the session can run ahead and take back (the fight): the
// state at the start of a frame is saved, restored and hashed by frame number.
class RollbackSimulation {
 public:
  virtual ~RollbackSimulation() = default;
  virtual void SaveFrame(std::int64_t frame) = 0;
  // False when that frame is no longer saved.
  virtual bool LoadFrame(std::int64_t frame) = 0;
  virtual void SimulateFrame(std::int64_t frame, const FrameInput& side1, const FrameInput& side2) = 0;
  virtual std::optional<std::uint32_t> SavedHash(std::int64_t frame) const = 0;
  virtual std::uint32_t CurrentHash() const = 0;
  // Around the frames simulated again after going back to `frame`.
  virtual void BeginResimulation(std::int64_t frame) = 0;
  virtual void EndResimulation() = 0;
  // The simulation's objects as automation inspects them, for a desync report.
  virtual std::string DescribeState() const = 0;
};

// The player's netcode setting, an engine service the game installs from its
// preferences or command line: one's own input delay in a fight, 0 … 8 frames.
struct NetcodeSettings {
  int inputDelay = 2;
  // Where a desync report is written (the player's data folder); none: not written.
  std::filesystem::path reportFolder;
};

class NetcodeSession : public engine::Component {
 public:
  static constexpr int kMinInputDelay = 1;
  static constexpr int kMaxInputDelay = 8;
  static constexpr std::size_t kMaxFramesPerMessage = framework::kMaxFramesPerMessage;
  // Frames the lockstep may trail its clock by and still make up.
  static constexpr std::int64_t kMaxFramesBehind = 8;
  // Steps without any message from the other peer before the session gives up.
  int disconnectTimeoutSteps = 500;
  // Lockstep frames one fixed step may run when frames are waiting to be made up.
  int maxFramesPerStep = 2;

  // The input delay for a round trip: ceil(rtt / 2 / frame time) + 1, within 1 … 8.
  static int InputDelayFor(std::int32_t roundTripMs, int framesPerSecond);

  // The fight runs with rollback (else in lockstep, as the menus do).
  bool rollbackFights = true;
  // One's own input delay in a fight with rollback, 0 … 8 frames.
  static constexpr int kDefaultRollbackInputDelay = 2;
  int rollbackInputDelay = kDefaultRollbackInputDelay;
  // Frames the fight may run ahead of the other side's known inputs.
  static constexpr std::int64_t kPredictionWindow = 8;
  // With rollback: the wait before "Waiting for the other player" shows, and
  // the wait after which the game ends as a lost connection. A connection to
  // the service that is lost ends the game at once.
  double waitingMessageSeconds = 0.75;
  double rollbackTimeoutSeconds = 5;
  static constexpr const char* kWaitingText = "Waiting for the other player";
  // Over a service that keeps a dropped player's seat (the backend's rejoin
  // window), the other player's silence is waited out for that window and a
  // margin for the service's word that the player left, and the wait says
  // so once nothing has been heard for reconnectingMessageSeconds; while this
  // side's own link is on its way back, the wait says that instead.
  double reconnectingMessageSeconds = 1.0;
  static constexpr double kRejoinMarginSeconds = 2.0;
  static constexpr const char* kReconnectingText = "The other player is reconnecting";
  static constexpr const char* kRejoiningText = "Reconnecting to the match";
  static constexpr const char* kTransportLostText = "the connection to the service was lost";

  // Starts a network game over the backend: takes the framework's synchronized
  // clock over and chooses the input delay. `localPlayer` is 1 or 2.
  void Begin(MultiplayerBackend& backend, FightFramework& framework, int localPlayer);
  // Stops, hands the clock back and forgets every value.
  void Reset();
  // Leaves the match as the role asks (the creator destroys it, the joiner
  // leaves it) and resets.
  void ForceDisconnection();
  // Called just before this side leaves the match (whoever makes it leave):
  // what both sides keep of the game is settled while the other player can
  // still be told (OnGameEnds). Reset does it otherwise.
  void SettleEnd();

  bool running() const { return game_.running; }
  int localPlayer() const { return game_.localPlayer; }
  int inputDelay() const { return game_.inputDelay; }
  std::int64_t currentFrame() const { return game_.simFrame; }  // frames run so far (predicted ones too, with rollback)
  // Frames below this ran with both sides' inputs known.
  std::int64_t confirmedFrame() const { return game_.rollbackMode ? game_.confirmedFrame : game_.simFrame; }
  bool inRollback() const { return game_.rollbackMode; }
  // From the next frame on, `simulation` (a component that is a
  // RollbackSimulation) runs with rollback. Called inside a lockstep frame.
  void SwitchToRollback(engine::Component& simulation);
  // The fight waits for the other side's inputs (the prediction window is full) long enough to say so.
  bool waitingForOtherPlayer() const;
  // What the wait says: kWaitingText, kReconnectingText or kRejoiningText.
  const char* waitingText() const;
  // How long the other player may stay silent in a fight before the game ends.
  double silenceTimeoutSeconds() const;
  // The local input delay in use: the rollback setting in a fight, else the lockstep delay.
  int effectiveInputDelay() const { return game_.rollbackMode ? rollbackInputDelay : game_.inputDelay; }
  struct RollbackStats {
    std::int64_t rollbacks = 0, framesResimulated = 0, deepest = 0, slowdowns = 0, waits = 0;
  };
  const RollbackStats& rollbackStats() const { return game_.stats; }
  // What a player can read of the link: the round trip, the frames this side
  // runs ahead of the other (negative: behind), the deepest rollback and the
  // bytes of the session's messages sent and received, over the last second.
  struct LinkFigures {
    std::int32_t pingMs = 0;
    int frameAdvantage = 0;
    std::int64_t rollbackDepth = 0;
    std::int64_t bytesPerSecondSent = 0, bytesPerSecondReceived = 0;
    friend bool operator==(const LinkFigures&, const LinkFigures&) = default;
  };
  // Renewed once a second while running; all zero before the first second.
  const LinkFigures& linkFigures() const { return game_.figures; }
  // The figures as a short line for a corner of the screen: "Ping 12 ms  +1 f  rollback 3  2.1 kB/s".
  static std::string FiguresText(const LinkFigures& figures);
  // The desync report written when the peers' confirmed frames parted; empty while none.
  const std::filesystem::path& desyncReport() const { return desyncReport_; }
  static constexpr const char* kDesyncText = "The two games went out of step; the match ends";
  // Set once the peers' states parted; stays set after the game ends, until the next one begins.
  bool desynchronized() const { return desynced_; }
  std::uint32_t runningChecksum() const { return game_.chain; }

  // An option request of the local side; applied on both peers in the frame
  // it is scheduled for. False (nothing sent) when not running or for the other side.
  bool RequestOption(int player, std::int8_t value);
  // Called by a rule that, in a lockstep frame, takes both peers out of the
  // network game (both backing out of the selection). The other player leaving
  // from then on is that agreed leave, not a lost connection.
  void AgreeToLeave() {
    if (game_.running) game_.leaveAgreed = true;
  }
  bool leaveAgreed() const { return game_.leaveAgreed; }
  // The local side's fight buttons, carried in every frame declared from now on.
  void SetLocalButtons(std::uint16_t buttons) { game_.localButtons = buttons; }
  // A component whose state both peers must agree on beside the current
  // screen (the running fight); it must be a StateChecksumSource. Sources that
  // are destroyed drop out by themselves.
  void AddChecksumSource(engine::Component& source);
  // When set, asked once for each local frame declared, in place of the
  // buttons last set. One frame is declared per fixed step, also in a step
  // where the lockstep waits, and a step may run more than one frame, so a
  // source that gathers presses between calls hands each press to exactly one frame.
  std::function<std::uint16_t()> localButtonsSource;

  // After each lockstep frame has run: its number and both sides' values.
  // With rollback: after each frame confirmed (both sides' values known).
  engine::Event<std::int64_t, const FrameInput&, const FrameInput&> OnFrameRun;
  // With rollback: a frame confirmed, and the hash of the fight after it.
  engine::Event<std::int64_t, std::uint32_t> OnFrameConfirmed;
  // The game ends (either player left, or the connection was lost): both
  // peers keep the frames below the one given, so that both save the same
  // replay. That is the frame the other player said it leaves at, when its
  // word arrived; otherwise the frames both have confirmed as far as this
  // side knows, which it tells the other player (kLeaveCopies times, as
  // any message may be lost) before it leaves.
  engine::Event<std::int64_t> OnGameEnds;
  static constexpr int kLeaveCopies = 4;

  // Spectators (SpectatorFeed.cpp): the fight tells the session each match
  // it plays (its setup, in the game's own bytes) and then, in order, the
  // local side's buttons of each confirmed frame of it; they go to the
  // service through the backend in small batches.
  void BeginSpectatorMatch(const MessageBytes& setup);
  void FeedSpectators(std::int64_t matchFrame, std::uint16_t localButtons);
  static constexpr std::size_t kSpectatorBatch = 6;  // frames per message: ten a second

  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override;
  void Update() override;
  void OnDestroy() override { Reset(); }

 private:
  // Sending and receiving (NetcodeSession.cpp).
  // True once the backend, in the match before, is out of it with nobody
  // having left: the connection to the service was lost.
  bool TransportLost();
  void CountFigures();
  void Receive(const MessageBytes& bytes);
  void SendInputs();
  // Declares the local side's values for every frame below `end` that the
  // ring can take: the buttons and at most one pending option per frame.
  void DeclareLocalFramesBelow(std::int64_t end);
  // Our own values are kept from here on (the other side or a resimulation may still need them).
  std::int64_t LocalKeepFrom() const { return std::min(game_.remoteAcked, confirmedFrame()); }
  bool LocalRingFull() const { return game_.localHorizon - LocalKeepFrom() >= static_cast<std::int64_t>(kInputSlots); }
  // Both sides' values of one frame, side 1's first.
  std::pair<FrameInput, FrameInput> BySide(const FrameInput& mine, const FrameInput& theirs) const;

  // Lockstep (NetcodeLockstep.cpp).
  std::int64_t ClockFrame() const;  // the frame the lockstep would be at had it never waited
  void LockstepStep();
  void RunMenuPart(const FrameInput& p1, const FrameInput& p2, const engine::Ref<NetcodeSession>& self);
  bool RunFrame();
  std::uint32_t StateChecksum() const;

  // Rollback (NetcodeRollback.cpp).
  void RollbackStep();
  void Resimulate();
  bool RunConfirmedFrame();
  FrameInput RemoteFor(std::int64_t frame);  // known, else predicted (and noted)
  RollbackSimulation* simulation() const;
  bool SlowDown();
  int LocalAdvantage() const;

  // The end of a game and the desync report (NetcodeGameEnd.cpp).
  void EndGame();
  void TimeOut(const std::string& why);
  void CompareChecksum(std::int64_t frame, std::uint32_t remote);
  void WriteDesyncReport();
  void EndOnDesync();
  void HearDesync(const LockstepMessage::Desync& word);
  static constexpr std::int64_t kDesyncLingerSteps = 25;
  static constexpr std::int64_t kLookAhead = 256;  // remote frames accepted beyond the next one to run

  static constexpr std::size_t kInputSlots = 1024;
  static constexpr std::size_t kCheckSlots = 512;
  static constexpr std::size_t kPredictionSlots = 32;
  static constexpr std::size_t kHistorySlots = 256;
  struct Mismatch {
    std::int64_t frame;
    std::optional<std::uint32_t> local;  // none: this side has not confirmed that frame yet
    std::uint32_t remote;
    bool foundHere;  // else the other side found it and told us
  };
  std::string DesyncReport(const Mismatch& m);
  struct ConfirmedButtons {
    std::uint16_t side1 = 0, side2 = 0;
  };

  // Everything one network game holds, from Begin to Reset. Reset assigns a
  // fresh one, so that nothing of a game outlives it by being forgotten there.
  struct Game {
    engine::Ref<MultiplayerBackend> backend;
    engine::Ref<FightFramework> framework;
    int messageSubscription = 0;
    std::vector<engine::Ref<engine::Component>> checksumSources;
    std::int64_t syncBase = 0;  // the framework's synchronized frame when the session started
    bool running = false;
    int localPlayer = 0;
    int inputDelay = kMinInputDelay;
    std::int64_t simFrame = 0;                         // the next frame to run
    std::int64_t localHorizon = 0;                     // local values are declared for every frame below
    std::int64_t remoteAcked = 0;                      // the other peer knows our values below this
    std::int64_t remoteHorizon = 0;                    // we know the other peer's values below this
    FrameRing<FrameInput, kInputSlots> local, remote;  // both sides' values by frame
    std::deque<std::int8_t> pending;                   // option requests not yet declared
    std::uint16_t localButtons = 0;
    std::uint32_t chain = 0;                                          // the running checksum of the lockstep frames
    FrameRing<std::uint32_t, kCheckSlots> localChecks, remoteChecks;  // checksums by frame
    bool leaveAgreed = false;
    bool linked = false;  // the backend has been in the match since Begin
    int stepsSinceReceive = 0;
    std::int64_t stepsRun = 0;           // fixed steps since Begin
    std::optional<std::int64_t> minLag;  // steps the frames trail them by when nothing waits
    // Rollback
    bool rollbackMode = false;
    bool switchPending = false;
    engine::Ref<engine::Component> simulation;
    std::int64_t confirmedFrame = 0;
    std::optional<std::int64_t> firstWrong;
    FrameInput lastRemote;  // the latest of the other side's inputs known: the prediction
    FrameRing<std::uint16_t, kPredictionSlots> predicted;  // the other side's buttons as predicted
    std::int64_t remoteFrame = 0, remoteFrameStep = 0;
    int remoteAdvantage = 0;
    std::int64_t lastSlowdownStep = 0;
    int waitSteps = 0;
    RollbackStats stats;
    // The link's figures and what the second being counted has gathered.
    LinkFigures figures;
    int figureSteps = 0;
    std::int64_t windowDeepest = 0, windowSent = 0, windowReceived = 0;
    // The end of the game and a desync
    std::optional<Mismatch> mismatch;  // found or told, its report not yet written
    // This side's word that the games parted, carried by every message from then on.
    std::optional<LockstepMessage::Desync> desyncWord;
    std::optional<std::int64_t> desyncEndStep;
    std::int64_t lastAgreedFrame = 0;
    FrameRing<ConfirmedButtons, kHistorySlots> history;  // confirmed buttons, for a desync report
    std::int64_t remoteConfirmed = 0;                    // the other side's confirmed frames, as last heard
    std::optional<std::int64_t> remoteLeavesAt;          // the other side's word that it leaves
    std::optional<std::int64_t> leavingAt;               // this side's, carried by the messages sent as it leaves
    bool endSettled = false;
    // The spectators' feed: the match (counted from 1 once begun) and the
    // local buttons of confirmed frames not yet sent.
    std::uint32_t spectatorMatch = 0;
    std::int64_t spectatorNext = 0;  // the match frame the next button is for
    std::array<std::uint16_t, kSpectatorBatch> spectatorPending{};
    std::size_t spectatorPendingCount = 0;
  };
  void FlushSpectatorFeed();
  Game game_;
  // What the last game ended with stays readable until the next one begins.
  bool desynced_ = false;
  std::filesystem::path desyncReport_;
  LockstepMessage outgoing_, incoming_;  // reused for every message
  MessageBytes sendBuffer_;
};

}  // namespace framework
