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
struct FrameInput;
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

// One side's values for one frame: at most one option request (a selection
// value) and the fight's button bits.
struct FrameInput {
  std::optional<std::int8_t> option;
  std::uint16_t buttons = 0;
  friend bool operator==(const FrameInput&, const FrameInput&) = default;
};

// The message both peers exchange, apart from its byte form.
struct LockstepMessage {
  std::int64_t ack = 0;         // the sender knows the receiver's values for every frame below this
  std::int64_t firstFrame = 0;  // frame of inputs.front()
  std::vector<FrameInput> inputs;
  std::int64_t checksumFrame = 0;  // frames run when the checksum was taken; 0: none yet
  std::uint32_t checksum = 0;
  std::int64_t frame = 0;  // the sender's next frame to run
  std::int8_t advantage = 0;  // frames the sender finds itself ahead of the receiver
  std::int64_t confirmed = 0;  // the sender ran every frame below this with both sides' values known
  // The sender is leaving: of the game, both keep the frames below this one.
  std::optional<std::int64_t> leavingAt;
};
// Frames travel as their low 32 bits; the receiver restores them next to its own.
MessageBytes EncodeLockstepMessage(const LockstepMessage& message);
std::optional<LockstepMessage> DecodeLockstepMessage(const MessageBytes& bytes, std::int64_t nearFrame);
// The same into buffers the caller keeps, so that a steady session allocates
// nothing: `out` is overwritten (its capacity reused). Decoding leaves `out`
// unspecified when it returns false.
void EncodeLockstepMessage(const LockstepMessage& message, MessageBytes& out);
bool DecodeLockstepMessage(const MessageBytes& bytes, std::int64_t nearFrame, LockstepMessage& out);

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
  static constexpr std::size_t kMaxFramesPerMessage = 64;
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
  // the wait after which the game ends as a lost connection.
  double waitingMessageSeconds = 0.75;
  double rollbackTimeoutSeconds = 5;
  static constexpr const char* kWaitingText = "Waiting for the other player";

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

  bool running() const { return running_; }
  int localPlayer() const { return localPlayer_; }
  int inputDelay() const { return inputDelay_; }
  std::int64_t currentFrame() const { return simFrame_; }  // frames run so far (predicted ones too, with rollback)
  // Frames below this ran with both sides' inputs known.
  std::int64_t confirmedFrame() const { return rollbackMode_ ? confirmedFrame_ : simFrame_; }
  bool inRollback() const { return rollbackMode_; }
  // From the next frame on, `simulation` (a component that is a
  // RollbackSimulation) runs with rollback. Called inside a lockstep frame.
  void SwitchToRollback(engine::Component& simulation);
  // The fight waits for the other side's inputs (the prediction window is full) long enough to say so.
  bool waitingForOtherPlayer() const;
  // The local input delay in use: the rollback setting in a fight, else the lockstep delay.
  int effectiveInputDelay() const { return rollbackMode_ ? rollbackInputDelay : inputDelay_; }
  struct RollbackStats {
    std::int64_t rollbacks = 0, framesResimulated = 0, deepest = 0, slowdowns = 0, waits = 0;
  };
  const RollbackStats& rollbackStats() const { return stats_; }
  // The desync report written when the peers' confirmed frames parted; empty while none.
  const std::filesystem::path& desyncReport() const { return desyncReport_; }
  static constexpr const char* kDesyncText = "The two games went out of step; the match ends";
  // Set once the peers' states parted; stays set after the game ends, until the next one begins.
  bool desynchronized() const { return desynced_; }
  std::uint32_t runningChecksum() const { return chain_; }

  // An option request of the local side; applied on both peers in the frame
  // it is scheduled for. False (nothing sent) when not running or for the other side.
  bool RequestOption(int player, std::int8_t value);
  // Called by a rule that, in a lockstep frame, takes both peers out of the
  // network game (both backing out of the selection). The other player leaving
  // from then on is that agreed leave, not a lost connection.
  void AgreeToLeave() {
    if (running_) leaveAgreed_ = true;
  }
  bool leaveAgreed() const { return leaveAgreed_; }
  // The local side's fight buttons, carried in every frame declared from now on.
  void SetLocalButtons(std::uint16_t buttons) { localButtons_ = buttons; }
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

  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override;
  void Update() override;
  void OnDestroy() override { Reset(); }

 private:
  void Receive(const MessageBytes& bytes);
  void EndGame();
  void DeclareLocalFrames();
  std::int64_t ClockFrame() const;  // the frame the lockstep would be at had it never waited
  void SendInputs();
  void RunMenuPart(const FrameInput& p1, const FrameInput& p2, const engine::Ref<NetcodeSession>& self);
  bool RunFrame();
  std::uint32_t StateChecksum() const;
  void CompareChecksum(std::int64_t frame, std::uint32_t remote);
  // Rollback
  void RollbackStep();
  void Resimulate();
  bool RunConfirmedFrame();
  FrameInput RemoteFor(std::int64_t frame);  // known, else predicted (and noted)
  RollbackSimulation* simulation() const;
  bool SlowDown();
  void TimeOut(const std::string& why);
  void WriteDesyncReport();
  void EndOnDesync();
  static constexpr std::int64_t kDesyncLingerSteps = 25;
  std::string DesyncReport(std::int64_t frame, std::uint32_t local, std::uint32_t remote);

  engine::Ref<MultiplayerBackend> backend_;
  engine::Ref<FightFramework> framework_;
  std::vector<engine::Ref<engine::Component>> checksumSources_;
  std::int64_t syncBase_ = 0;  // the framework's synchronized frame when the session started
  int messageSubscription_ = 0;
  bool running_ = false;
  int localPlayer_ = 0;
  int inputDelay_ = kMinInputDelay;
  std::int64_t simFrame_ = 0;       // the next frame to run
  std::int64_t localHorizon_ = 0;   // local values are declared for every frame below
  std::int64_t remoteAcked_ = 0;    // the other peer knows our values below this
  std::int64_t remoteHorizon_ = 0;  // we know the other peer's values below this
  // Both sides' values by frame, in rings of fixed slots: a slot holds the
  // value of the frame it is tagged with, and any other frame reads as no value.
  static constexpr std::size_t kInputSlots = 1024;
  struct InputSlot {
    std::int64_t frame = -1;
    FrameInput input;
  };
  using InputRing = std::array<InputSlot, kInputSlots>;
  InputRing local_{}, remote_{};
  static FrameInput Get(const InputRing& ring, std::int64_t frame);
  static bool Has(const InputRing& ring, std::int64_t frame);
  static void Put(InputRing& ring, std::int64_t frame, const FrameInput& input);
  // Our own values are kept from here on (the other side or a resimulation may still need them).
  std::int64_t LocalKeepFrom() const { return std::min(remoteAcked_, confirmedFrame()); }
  bool LocalRingFull() const { return localHorizon_ - LocalKeepFrom() >= static_cast<std::int64_t>(kInputSlots); }
  LockstepMessage outgoing_, incoming_;  // reused for every message
  MessageBytes sendBuffer_;
  std::deque<std::int8_t> pending_;
  std::uint16_t localButtons_ = 0;
  std::uint32_t chain_ = 0;
  // Checksums by frame, tagged as the inputs are.
  static constexpr std::size_t kCheckSlots = 512;
  struct CheckSlot {
    std::int64_t frame = -1;
    std::uint32_t value = 0;
  };
  std::array<CheckSlot, kCheckSlots> localChecks_{}, remoteChecks_{};
  static std::optional<std::uint32_t> Find(const std::array<CheckSlot, kCheckSlots>& ring, std::int64_t frame);
  bool desynced_ = false;
  bool leaveAgreed_ = false;
  int stepsSinceReceive_ = 0;
  std::int64_t stepsRun_ = 0;            // fixed steps since Begin
  bool rollbackMode_ = false;
  bool switchPending_ = false;
  engine::Ref<engine::Component> simulation_;
  std::int64_t confirmedFrame_ = 0;
  std::optional<std::int64_t> firstWrong_;
  FrameInput lastRemote_;  // the latest of the other side's inputs known: the prediction
  static constexpr std::size_t kPredictionSlots = 32;
  std::array<std::pair<std::int64_t, std::uint16_t>, kPredictionSlots> predicted_{};
  std::int64_t remoteFrame_ = 0, remoteFrameStep_ = 0;
  int remoteAdvantage_ = 0;
  int LocalAdvantage() const;
  std::int64_t lastSlowdownStep_ = 0;
  int waitSteps_ = 0;
  RollbackStats stats_;
  struct Mismatch {
    std::int64_t frame;
    std::uint32_t local, remote;
  };
  std::optional<Mismatch> mismatch_;
  std::optional<std::int64_t> desyncEndStep_;
  std::int64_t lastAgreedFrame_ = 0;
  struct ConfirmedInputs {
    std::int64_t frame = -1;
    std::uint16_t side1 = 0, side2 = 0;
  };
  std::array<ConfirmedInputs, 256> history_{};
  std::filesystem::path desyncReport_;
  std::optional<std::int64_t> minLag_;  // steps the frames trail them by when nothing waits
  std::int64_t remoteConfirmed_ = 0;            // the other side's confirmed frames, as last heard
  std::optional<std::int64_t> remoteLeavesAt_;  // the other side's word that it leaves
  std::optional<std::int64_t> leavingAt_;       // this side's, carried by the messages sent as it leaves
  bool endSettled_ = false;
};

}  // namespace framework
