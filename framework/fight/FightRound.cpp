#include "framework/fight/FightRound.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "framework/StateHash.h"
#include "framework/netcode/NetworkGame.h"

namespace framework {

std::string_view EnumName(RoundState state) {
  switch (state) {
    case RoundState::Fighting: return "Fighting";
    case RoundState::RoundOver: return "RoundOver";
    case RoundState::FightOver: return "FightOver";
    case RoundState::Intro: return "Intro";
  }
  return "Fighting";
}

namespace {

constexpr std::uint16_t kWalkPlus = 1u << 0, kWalkMinus = 1u << 1, kBlock = 1u << 2, kRematch = 1u << 10;
constexpr int kAttackShift = 3, kAttackCountShift = 6, kStanceCountShift = 8, kGrabCountShift = 11,
              kSidestepCountShift = 13;

// A side's buttons after this step's keys: the held ones as they are, a press counted.
void PressInto(LockstepButtons& b, const FighterCommands& keys) {
  b.walk = keys.walk;
  b.block = keys.block;
  if (keys.attack != ButtonPress::None) {
    b.attack = keys.attack;
    b.attackCount = static_cast<std::uint8_t>((b.attackCount + 1) & 0x3u);
  }
  if (keys.nextStance) b.stanceCount = static_cast<std::uint8_t>((b.stanceCount + 1) & 0x3u);
  if (keys.grab) b.grabCount = static_cast<std::uint8_t>((b.grabCount + 1) & 0x3u);
  if (keys.sidestep) b.sidestepCount = static_cast<std::uint8_t>((b.sidestepCount + 1) & 0x3u);
}

FrameInput Buttons(std::uint16_t bits) {
  FrameInput in;
  in.buttons = bits;
  return in;
}

}  // namespace

std::uint16_t PackButtons(const LockstepButtons& b) {
  std::uint16_t bits = 0;
  if (b.walk > 0) bits |= kWalkPlus;
  if (b.walk < 0) bits |= kWalkMinus;
  if (b.block) bits |= kBlock;
  bits |= static_cast<std::uint16_t>((static_cast<unsigned>(b.attack) & 0x7u) << kAttackShift);
  bits |= static_cast<std::uint16_t>((b.attackCount & 0x3u) << kAttackCountShift);
  bits |= static_cast<std::uint16_t>((b.stanceCount & 0x3u) << kStanceCountShift);
  if (b.rematch) bits |= kRematch;
  bits |= static_cast<std::uint16_t>((b.grabCount & 0x3u) << kGrabCountShift);
  bits |= static_cast<std::uint16_t>((b.sidestepCount & 0x3u) << kSidestepCountShift);
  return bits;
}

LockstepButtons UnpackButtons(std::uint16_t bits) {
  LockstepButtons b;
  // Both walk bits at once come only from a faulty peer; standing still is the safe reading.
  if ((bits & kWalkPlus) && !(bits & kWalkMinus)) b.walk = 1;
  if ((bits & kWalkMinus) && !(bits & kWalkPlus)) b.walk = -1;
  b.block = (bits & kBlock) != 0;
  const unsigned attack = (bits >> kAttackShift) & 0x7u;
  if (attack <= static_cast<unsigned>(ButtonPress::Button4)) b.attack = static_cast<ButtonPress>(attack);
  b.attackCount = static_cast<std::uint8_t>((bits >> kAttackCountShift) & 0x3u);
  b.stanceCount = static_cast<std::uint8_t>((bits >> kStanceCountShift) & 0x3u);
  b.rematch = (bits & kRematch) != 0;
  b.grabCount = static_cast<std::uint8_t>((bits >> kGrabCountShift) & 0x3u);
  b.sidestepCount = static_cast<std::uint8_t>((bits >> kSidestepCountShift) & 0x3u);
  return b;
}

FighterCommands CommandsFrom(const LockstepButtons& now, const LockstepButtons& before) {
  FighterCommands c;
  c.walk = now.walk;
  c.block = now.block;
  if (now.attackCount != before.attackCount) c.attack = now.attack;
  c.nextStance = now.stanceCount != before.stanceCount;
  c.grab = now.grabCount != before.grabCount;
  c.sidestep = now.sidestepCount != before.sidestepCount;
  return c;
}

static_assert(FightStateRing::kSlots <= FightFramework::kEndedObjectKeptFrames,
              "a saved frame must never name a spawned object the framework has let go");

void FightRound::Awake() { framework_ = FightFramework::Find(scene()); }

void FightRound::FixedUpdate() {
  if (lockstep_) {
    // The session's frames step the round; every step's keys go out, so that
    // a press made while the lockstep waits travels with the next frame declared.
    ReadLocalKeys();
    return;
  }
  // A local fight stands still while it is paused.
  if (const FightFramework* framework = framework_.get();
      framework && (!framework->fightRunning || framework->isPaused()))
    return;
  if (syncTestFrames > 0) {
    SyncTestStep();
    return;
  }
  Step();
}

void FightRound::SyncTestStep() {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  if (!f1 || !f2) return;
  // The replay holds the buttons the frames ran on; one begun on keys cannot hold both.
  if (recording_.inputs != ReplayInputs::Buttons) {
    if (recording_.frames.empty())
      recording_.inputs = ReplayInputs::Buttons;
    else
      recordReplay = false;
  }
  // Each side's keys become the buttons a peer would send; the computer decides inside the frame.
  auto buttons = [](FighterController& f, LockstepButtons& held) -> std::uint16_t {
    if (f.input == FighterInput::Computer) return 0;
    PressInto(held, f.ReadCommands());
    return PackButtons(held);
  };
  const std::int64_t start = frame_;
  auto& inputs = syncInputs_[static_cast<std::size_t>(start) % syncInputs_.size()];
  // A round restarted at this step travels as a mark on side 1's buttons.
  inputs = {
      static_cast<std::uint16_t>(buttons(*f1, syncKeys1_) | (std::exchange(restartPending_, false) ? kRestartMark : 0)),
      buttons(*f2, syncKeys2_)};
  // The step hook's command of this step goes beside them; the buttons have no room for it,
  // so a replay of buttons is not kept once one comes.
  std::uint8_t& action = syncActions_[static_cast<std::size_t>(start) % syncActions_.size()];
  FightStepHook* hook = stepHook.get();
  action = hook ? hook->TakeAction() : std::uint8_t{0};
  if (action) recordReplay = false;
  if (recording_.frames.empty()) NoteReplayStart();
  SaveFrame(start);
  // The framework's fight clock advanced before this step, as before each step of a local fight.
  if (recordReplay && recordFirst_ < 0) recording_.clockBefore = framework_ ? framework_->currentFightFrame() - 1 : 0;
  LockstepFrame(start, Buttons(inputs[0]), Buttons(inputs[1]), action);
  RecordButtons(start, inputs[0], inputs[1], true);
  if (state_ == RoundState::FightOver && !endedAt_) endedAt_ = recording_.frames.size();
  const std::int64_t now = frame_;
  FightSnapshot straight;
  SaveState(straight);

  const std::int64_t depth =
      std::min<std::int64_t>(syncTestFrames, static_cast<std::int64_t>(FightStateRing::kSlots) - 1);
  std::int64_t from = now - depth;
  while (from < now && !ring_.Find(from)) ++from;
  if (from >= now) return;
  bool same = LoadFrame(from) && SameAsSaved(*ring_.Find(from), from, now, "right after going back to it");
  for (std::int64_t f = from; same && f < now; ++f) {
    if (f > from) {
      if (FightFramework* fw = framework_.get()) fw->AdvanceFightClock();
      if (const FightSnapshot* saved = ring_.Find(f); saved && !SameAsSaved(*saved, f, now, "simulated again")) {
        same = false;
        break;
      }
      SaveFrame(f);
    }
    const auto& in = syncInputs_[static_cast<std::size_t>(f) % syncInputs_.size()];
    LockstepFrame(f, Buttons(in[0]), Buttons(in[1]), syncActions_[static_cast<std::size_t>(f) % syncActions_.size()]);
  }
  if (same) same = SameAsSaved(straight, now, now, "simulated again");
  EndResimulation();
  ++syncTestChecked_;
  if (!same) {
    ++syncTestMismatches_;
    RestoreState(straight);  // the fight goes on as the straight run left it
  }
}

bool FightRound::SameAsSaved(const FightSnapshot& saved, std::int64_t frame, std::int64_t now, std::string_view when) {
  FightSnapshot live;
  SaveState(live);
  const auto part = FirstDifference(live, saved);
  if (!part) return true;
  StateHash a, b;
  HashFightSnapshot(a, saved);
  HashFightSnapshot(b, live);
  log().Error("Sync test: fight frame " + std::to_string(frame) + " " + std::string(when) + " differs in " +
              std::string(*part) + " after going back from frame " + std::to_string(now) + " (" +
              std::to_string(a.value) + " straight, " + std::to_string(b.value) + " again)");
  return false;
}

void FightRound::Unsubscribe() {
  if (NetcodeSession* s = session_.get()) {
    if (lockstep_) s->localButtonsSource = nullptr;
    if (frameSubscription_) s->OnFrameRun.Unsubscribe(frameSubscription_);
    if (confirmedSubscription_) s->OnFrameConfirmed.Unsubscribe(confirmedSubscription_);
    if (endSubscription_) s->OnGameEnds.Unsubscribe(endSubscription_);
  }
  frameSubscription_ = confirmedSubscription_ = endSubscription_ = 0;
}

void FightRound::KeepWhatBothPeersKeep(NetcodeSession& session) {
  // A fight that a player leaves, or whose connection is lost, ends in its
  // replay where the session says both peers end it.
  endSubscription_ = session.OnGameEnds.Subscribe([this](std::int64_t end) {
    keptFrames_ = recordFirst_ < 0 ? 0 : static_cast<std::size_t>(std::max<std::int64_t>(end - recordFirst_, 0));
  });
}

void FightRound::OnDestroy() {
  if (NetcodeSession* s = session_.get()) {
    if (frameSubscription_) s->OnFrameRun.Unsubscribe(frameSubscription_);
    if (confirmedSubscription_) s->OnFrameConfirmed.Unsubscribe(confirmedSubscription_);
    if (endSubscription_) s->OnGameEnds.Unsubscribe(endSubscription_);
  }
  frameSubscription_ = confirmedSubscription_ = endSubscription_ = 0;
  if (!replaySaved_) {
    replaySaved_ = true;
    SaveReplayFile();
  }
}

void FightRound::RunWithRollback(NetcodeSession& session) {
  Unsubscribe();
  session_ = session;
  lockstep_ = true;
  rollback_ = true;
  local_ = before1_ = before2_ = {};
  ring_.Clear();
  session.SetLocalButtons(PackButtons(local_));
  ReadKeysAsFramesAreDeclared(session);
  KeepWhatBothPeersKeep(session);
  session.SwitchToRollback(*this);
  confirmedSubscription_ =
      session.OnFrameConfirmed.Subscribe([this](std::int64_t frame, std::uint32_t hash) { ConfirmFrame(frame, hash); });
}

void FightRound::ConfirmFrame(std::int64_t frame, std::uint32_t hash) {
  // What the frames up to this one told is told now, in order.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pendingCount_; ++i) {
    if (pending_[i].frame <= frame)
      Announce(pending_[i]);
    else
      pending_[kept++] = pending_[i];
  }
  pendingCount_ = kept;
  lastConfirmed_ = std::max(lastConfirmed_, frame);
  if (recordFirst_ < 0 || frame < recordFirst_) return;
  TellSpectators(frame);
  // A rematch agreed in this confirmed frame: the match before it is a
  // replay of its own. The state after the frame is the next frame's saved
  // start, or, when no frame has run past it, the state now.
  if (const FightSnapshot* after = ring_.Find(frame + 1)) {
    if (after->matches > recordedMatches_) {
      SplitRecording(frame + 1, after->fightFrame, after->before1, after->before2);
      return;
    }
  } else if (const NetcodeSession* s = session_.get();
             s && s->currentFrame() == frame + 1 && matches_ > recordedMatches_) {
    SplitRecording(frame + 1, framework_ ? framework_->currentFightFrame() : 0, PackButtons(before1_),
                   PackButtons(before2_));
    return;
  }
  const auto n = static_cast<std::size_t>(frame - recordFirst_) + 1;
  confirmedCount_ = std::max(confirmedCount_, n);
  if (n % Replay::kHashEvery == 0) recording_.hashes.emplace_back(static_cast<std::uint32_t>(n), hash);
  // The fight over in a confirmed frame: both peers' replays end there.
  if (!endedAt_ && state_ == RoundState::FightOver) {
    const FightSnapshot* after = ring_.Find(frame + 1);
    if (!after || after->state == static_cast<std::int32_t>(RoundState::FightOver)) endedAt_ = n;
  }
}

void FightRound::TellSpectators(std::int64_t frame) {
  NetcodeSession* session = session_.get();
  const auto i = static_cast<std::size_t>(frame - recordFirst_);
  if (!session || !recordReplay || i >= recording_.frames.size()) return;
  if (i == 0) {
    // The match's first confirmed frame: what a spectator needs to play it is
    // the replay's header, with the clock and buttons it starts from.
    Replay header = recording_;
    header.frames.clear();
    header.hashes.clear();
    header.summary.reset();
    session->BeginSpectatorMatch(EncodeReplay(header));
  }
  const int local = session->localPlayer();
  session->FeedSpectators(static_cast<std::int64_t>(i), recording_.frames[i][local == 2 ? 1 : 0]);
}

void FightRound::Tell(EventKind kind, int round, int winner, int flags) {
  const int order = eventsInStep_++;
  if (rollback_) {
    // A confirmed frame is never simulated again; should one be, it told its events already.
    if (simulatingFrame_ <= lastConfirmed_) return;
    if (pendingCount_ == pending_.size()) {
      // Full (more events than frames can hold): the oldest is told rather than lost.
      Announce(pending_[0]);
      std::move(pending_.begin() + 1, pending_.end(), pending_.begin());
      --pendingCount_;
    }
    pending_[pendingCount_++] = {simulatingFrame_, kind, round, winner, flags};
    return;
  }
  // Final frames tell at once; one simulated again (the sync test) told when it first ran.
  if (frame_ < lastToldStep_ || (frame_ == lastToldStep_ && order <= lastToldInStep_)) return;
  lastToldStep_ = frame_;
  lastToldInStep_ = order;
  Announce({frame_, kind, round, winner, flags});
}

void FightRound::Announce(const FightEvent& e) {
  const FighterController* w = e.winner == 1 ? fighter1.get() : e.winner == 2 ? fighter2.get() : nullptr;
  std::string& line = announcement_;
  line.clear();
  // Texts and numbers in turn; a number is written as std::to_string writes it, without a string of its own.
  const auto put = [&line](const auto&... parts) {
    const auto one = [&line](const auto& part) {
      if constexpr (std::is_integral_v<std::decay_t<decltype(part)>>) {
        std::array<char, 24> digits{};
        line.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), part).ptr);
      } else {
        line += part;
      }
    };
    (one(parts), ...);
  };
  const std::string_view winner = !w ? "" : w->definition ? std::string_view(w->definition->characterName) : "none";
  switch (e.kind) {
    case EventKind::RoundWon:
      put("Round ", e.round, ": ");
      w ? put(winner, " wins") : put("draw");
      if (e.flags & kTimeOut) put(" on time");
      if (e.flags & kPerfect) put(", perfect");
      break;
    case EventKind::FightWon: w ? put(winner, " wins the fight") : put("The fight is a draw"); break;
    case EventKind::RoundStarts: put("Round ", e.round); break;
    case EventKind::RoundFights: put("Round ", e.round, ": fight"); break;
    case EventKind::RoundRestarts: put("Round ", e.round, " starts again"); break;
    case EventKind::Rematch: put("Rematch: match ", e.round); break;
  }
  log().Info(line);
}

FightRound::Confirmed FightRound::confirmed() const {
  Confirmed c;
  const FightSnapshot* s = nullptr;
  // The live state is the confirmed one when it starts the frame after it.
  if (rollback_ && nextFrame_ >= 0 && lastConfirmed_ + 1 != nextFrame_)
    s = ring_.Find(lastConfirmed_ >= 0 ? lastConfirmed_ + 1 : firstFrame_);
  if (s) {
    c.state = static_cast<RoundState>(s->state);
    c.round = s->round;
    c.winner = s->winner;
    c.lastRoundWinner = s->lastRoundWinner;
    c.perfect = (s->lastRoundFlags & kPerfect) != 0;
    c.timeOut = (s->lastRoundFlags & kTimeOut) != 0;
    for (std::size_t i = 0; i < 2; ++i) {
      const FighterSnapshot& f = s->fighters[i];
      c.life[i] = f.life;
      c.hitsTaken[i] = f.hitsTaken;
      c.comboHits[i] = f.comboHits;
      c.lastHit[i] = static_cast<HitResult>(f.lastHit);
      c.counterHit[i] = f.lastHitCounter;
    }
    return c;
  }
  c.state = state_;
  c.round = round_;
  c.winner = winner_;
  c.lastRoundWinner = lastRoundWinner_;
  c.perfect = lastRoundPerfect();
  c.timeOut = lastRoundTimeOut();
  for (std::size_t i = 0; i < 2; ++i)
    if (const FighterController* f = (i == 0 ? fighter1 : fighter2).get()) {
      c.life[i] = f->life;
      c.hitsTaken[i] = f->hitsTaken();
      c.comboHits[i] = f->comboHits();
      c.lastHit[i] = f->lastHitTaken();
      c.counterHit[i] = f->lastHitWasCounter();
    }
  return c;
}

void FightRound::ReadKeysAsFramesAreDeclared(NetcodeSession& session) {
  // The session's step comes before this round's own, so buttons handed over
  // in the round's step would reach the session one step late: the keys are
  // read as the session declares a frame instead, and a press goes into the
  // frame declared in its own step.
  const engine::Ref<FightRound> self(*this);
  session.localButtonsSource = [self]() -> std::uint16_t {
    FightRound* round = self.get();
    if (!round) return 0;
    round->ReadLocalKeys();
    return PackButtons(round->local_);
  };
}

void FightRound::SimulateFrame(std::int64_t frame, const FrameInput& side1, const FrameInput& side2) {
  if (recordReplay && recordFirst_ < 0) recording_.clockBefore = framework_ ? framework_->currentFightFrame() : 0;
  if (FightFramework* fw = framework_.get()) fw->AdvanceFightClock();
  if (firstFrame_ < 0) firstFrame_ = frame;
  simulatingFrame_ = frame;
  LockstepFrame(frame, side1, side2);
  nextFrame_ = frame + 1;
  // The hashes and the end come with the session's confirmed frames.
  RecordButtons(frame, side1.buttons, side2.buttons, false);
}

void FightRound::BeginResimulation(std::int64_t) {
  // What the frames taken back spawned waits in the framework to be spawned
  // again (restoring the saved frame put it aside).
}

void FightRound::EndResimulation() {
  if (FightFramework* fw = framework_.get()) fw->EndSpawnedResimulation();
}

namespace {

class FieldLines : public engine::Inspector {
 public:
  explicit FieldLines(std::string& out) : out_(out) {}
  void Text(std::string_view field, std::string value) override {
    out_ += "    " + std::string(field) + " = " + value + "\n";
  }

 private:
  std::string& out_;
};

void Describe(const engine::Transform& t, const std::string& path, std::string& out) {
  for (const engine::Component* c : t.gameObject().GetComponents<engine::Component>()) {
    out += "  " + path + (t.gameObject().activeSelf() ? "" : " (inactive)") + "\n";
    FieldLines lines(out);
    c->Inspect(lines);
  }
  for (std::size_t i = 0; i < t.childCount(); ++i) {
    const engine::Transform& child = t.GetChild(i);
    Describe(child, path + "/" + child.gameObject().name(), out);
  }
}

}  // namespace

std::string FightRound::DescribeState() const {
  std::string out;
  Describe(transform(), gameObject().name(), out);
  for (const FighterController* f : {fighter1.get(), fighter2.get()})
    if (f) Describe(f->transform(), f->gameObject().name(), out);
  return out;
}

void FightRound::RunInLockstep(NetcodeSession& session) {
  Unsubscribe();
  session_ = session;
  lockstep_ = true;
  local_ = before1_ = before2_ = {};
  session.SetLocalButtons(PackButtons(local_));
  ReadKeysAsFramesAreDeclared(session);
  KeepWhatBothPeersKeep(session);
  // Both peers compare the fight's state every frame, not only the screen's.
  session.AddChecksumSource(*this);
  frameSubscription_ =
      session.OnFrameRun.Subscribe([this](std::int64_t frame, const FrameInput& side1, const FrameInput& side2) {
        if (recordReplay && recordFirst_ < 0)
          recording_.clockBefore = framework_ ? framework_->currentFightFrame() - 1 : 0;
        LockstepFrame(frame, side1, side2);
        RecordButtons(frame, side1.buttons, side2.buttons, true);
        if (state_ == RoundState::FightOver && !endedAt_) endedAt_ = recording_.frames.size();
        // Lockstep frames are final: a rematch agreed in this one splits the replay at once.
        if (matches_ > recordedMatches_)
          SplitRecording(frame + 1, framework_ ? framework_->currentFightFrame() : 0, PackButtons(before1_),
                         PackButtons(before2_));
      });
}

void FightRound::LockstepFrame(std::int64_t frame, const FrameInput& side1, const FrameInput& side2,
                               std::uint8_t action) {
  const LockstepButtons now1 = UnpackButtons(side1.buttons), now2 = UnpackButtons(side2.buttons);
  const FighterCommands c1 = CommandsFrom(now1, before1_), c2 = CommandsFrom(now2, before2_);
  before1_ = now1;
  before2_ = now2;
  // A local fight's round restarted at this step (its sync test, its replay); a peer's mark means nothing.
  if ((side1.buttons & kRestartMark) && !lockstep_) ApplyRestart();
  const bool over = state_ == RoundState::FightOver;
  // A side the computer drives (a local fight's sync test, its replay) decides inside the step.
  if (const FightFramework* framework = framework_.get(); !framework || framework->fightRunning)
    StepWithKeys(c1, c2, action);
  if (over) FollowRematch(frame, now1.rematch, now2.rematch);
}

void FightRound::FollowRematch(std::int64_t frame, bool side1, bool side2) {
  if (++overFrames_ > rematchWindowFrames) return;  // too late: declined
  if (side1) rematchVotes_ |= 1;
  if (side2) rematchVotes_ |= 2;
  if (rematchVotes_ == 3) StartNextMatch(frame);
}

void FightRound::StartNextMatch(std::int64_t frame) {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  if (!f1 || !f2) return;
  f1->ResetForMatch(-startDistance / 2);
  f2->ResetForMatch(startDistance / 2);
  // What the last match spawned and left (a torn piece's lasting effect) ends with it.
  if (FightFramework* fw = framework_.get())
    for (const auto& spawned : fw->spawnedObjects())
      if (engine::GameObject* o = spawned.object.get()) fw->SetDestructionFrame(*o, fw->currentFightFrame());
  BeginMatch();
  overFrames_ = 0;
  rematchVotes_ = 0;
  ++matches_;
  matchStart_ = frame;
  // The round's own steps count from the match's start, as they do in its replay.
  frame_ = 0;
  Tell(EventKind::Rematch, matches_ + 1, 0);
}

int FightRound::rematchSecondsLeft() const {
  const double step = engine().time().fixedDeltaTime();
  const int perSecond = step > 0 ? static_cast<int>(std::lround(1.0 / step)) : 50;
  return (std::max(rematchWindowFrames - overFrames_, 0) + perSecond - 1) / perSecond;
}

void FightRound::SetButtonsBefore(std::uint16_t side1, std::uint16_t side2) {
  before1_ = UnpackButtons(side1);
  before2_ = UnpackButtons(side2);
}

void FightRound::SplitRecording(std::int64_t firstFrame, std::int64_t clockBefore, std::uint16_t before1,
                                std::uint16_t before2) {
  recordedMatches_ = matches_;
  if (!recordReplay || recordFirst_ < 0) return;
  // The match that is over, as its own replay.
  SaveReplayFile();
  const auto n = static_cast<std::size_t>(
      std::clamp<std::int64_t>(firstFrame - recordFirst_, 0, static_cast<std::int64_t>(recording_.frames.size())));
  recording_.frames.erase(recording_.frames.begin(), recording_.frames.begin() + static_cast<std::ptrdiff_t>(n));
  // The stored hashes count frames from the replay's start: the next match's come as its frames are confirmed.
  recording_.hashes.clear();
  recordFirst_ = firstFrame;
  confirmedCount_ = confirmedCount_ > n ? confirmedCount_ - n : 0;
  endedAt_.reset();
  recording_.clockBefore = clockBefore;
  recording_.buttonsBefore = {before1, before2};
}

void FightRound::ReadLocalKeys() {
  const FightFramework* framework = framework_.get();
  NetcodeSession* session = session_.get();
  if (!framework || !session) return;
  // Once per fixed step, whoever asks first (the session declaring a frame, or this round's own step).
  const std::int64_t step = engine().time().fixedStepCount();
  if (step == lastKeyStep_) return;
  lastKeyStep_ = step;
  PressInto(local_, ReadPlayerKeys(*framework, engine().inputMapping(), false));
  local_.rematch = rematchVoted();
  session->SetLocalButtons(PackButtons(local_));
}

void FightRound::Step() {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  if (!f1 || !f2) return;
  auto keys = [this](FighterController& f) {
    return state_ == RoundState::Fighting && f.input != FighterInput::Computer ? f.ReadCommands() : FighterCommands{};
  };
  const FighterCommands k1 = keys(*f1), k2 = keys(*f2);
  const bool restart = std::exchange(restartPending_, false);
  FightStepHook* hook = stepHook.get();
  const std::uint8_t action = hook ? hook->TakeAction() : std::uint8_t{0};
  if (restart) ApplyRestart();
  if (recording_.frames.empty()) NoteReplayStart();
  StepWithKeys(k1, k2, action);
  RecordKeys(k1, k2, restart, action);
}

void FightRound::NoteReplayStart() {
  const FightStepHook* hook = stepHook.get();
  if (recordReplay && hook) recording_.training = hook->ReplayStart();
}

void FightRound::StepPaused() {
  if (lockstep_) return;
  if (FightFramework* fw = framework_.get()) fw->AdvanceFightClock();
  if (syncTestFrames > 0)
    SyncTestStep();
  else
    Step();
}

void FightRound::RestartRound() {
  if (lockstep_ || state_ == RoundState::FightOver) return;
  restartPending_ = true;
}

void FightRound::ApplyRestart() {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  if (!f1 || !f2 || state_ == RoundState::FightOver) return;
  f1->ResetForRound(-startDistance / 2);
  f2->ResetForRound(startDistance / 2);
  OpenRound();
  Tell(EventKind::RoundRestarts, round_, 0);
}

void FightRound::StartRecording(Replay header) {
  recording_ = std::move(header);
  recording_.frames.clear();
  recording_.hashes.clear();
  // Room for the longest fight a replay holds, up front, so that recording
  // never allocates in the fight: the storage is mapped, not touched, and
  // only the pages a fight fills take memory.
  recording_.frames.reserve(Replay::kMaxFrames);
  recording_.hashes.reserve(Replay::kMaxFrames / Replay::kHashEvery + 1);
  recordFirst_ = -1;
  confirmedCount_ = 0;
  endedAt_.reset();
  keptFrames_.reset();
}

void FightRound::RecordKeys(const FighterCommands& keys1, const FighterCommands& keys2, bool restart,
                            std::uint8_t action) {
  if (!recordReplay || recording_.frames.size() >= Replay::kMaxFrames) return;
  // The framework's clock advanced before this step of a local fight.
  if (recording_.frames.empty()) recording_.clockBefore = framework_ ? framework_->currentFightFrame() - 1 : 0;
  recording_.frames.push_back({static_cast<std::uint16_t>(PackCommands(keys1) | (restart ? kRestartMark : 0)),
                               static_cast<std::uint16_t>(PackCommands(keys2) | ((action & 0x7Fu) << kActionShift))});
  const std::size_t n = recording_.frames.size();
  if (n % Replay::kHashEvery == 0) recording_.hashes.emplace_back(static_cast<std::uint32_t>(n), StateChecksum());
  if (state_ == RoundState::FightOver && !endedAt_) endedAt_ = n;
}

void FightRound::RecordButtons(std::int64_t frame, std::uint16_t side1, std::uint16_t side2, bool hashNow) {
  if (!recordReplay) return;
  if (recordFirst_ < 0) recordFirst_ = frame;
  const auto i = static_cast<std::size_t>(frame - recordFirst_);
  if (frame < recordFirst_ || i >= Replay::kMaxFrames) return;
  // A frame simulated again after a rollback replaces what it had recorded.
  if (i < recording_.frames.size())
    recording_.frames[i] = {side1, side2};
  else if (i == recording_.frames.size())
    recording_.frames.push_back({side1, side2});
  if (hashNow && (i + 1) % Replay::kHashEvery == 0)
    recording_.hashes.emplace_back(static_cast<std::uint32_t>(i + 1), StateChecksum());
}

Replay FightRound::replay() const {
  Replay out = recording_;
  std::size_t n = out.frames.size();
  if (rollback_) n = std::min(n, confirmedCount_);  // never a predicted frame
  if (endedAt_) n = std::min(n, *endedAt_);
  if (keptFrames_) n = std::min(n, *keptFrames_);
  out.frames.resize(n);
  std::erase_if(out.hashes, [n](const auto& h) { return h.first > n; });
  // Won or drawn only when the kept frames reach the fight's end.
  const bool over = state_ == RoundState::FightOver && endedAt_ && n >= *endedAt_;
  out.summary = ReplaySummary{
      over ? (winner_ ? ReplayEnd::Won : ReplayEnd::Draw) : ReplayEnd::Left, over ? winner_ : 0, {p1Wins_, p2Wins_}};
  return out;
}

void FightRound::PlayReplayFrame(ReplayInputs kind, std::uint16_t side1, std::uint16_t side2) {
  if (kind == ReplayInputs::Buttons) {
    FrameInput a, b;
    a.buttons = side1;
    b.buttons = side2;
    SimulateFrame(frame_, a, b);
    return;
  }
  if (FightFramework* fw = framework_.get()) fw->AdvanceFightClock();
  if (side1 & kRestartMark) ApplyRestart();
  StepWithKeys(UnpackCommands(side1), UnpackCommands(side2),
               static_cast<std::uint8_t>((side2 >> kActionShift) & 0x7Fu));
}

void FightRound::SaveReplayFile() {
  if (!recordReplay || !saveReplayFile) return;
  const auto* settings = engine().Service<ReplaySettings>();
  if (!settings || settings->folder.empty()) return;
  const Replay r = replay();
  if (r.frames.empty()) return;
  std::string error;
  if (const auto path = SaveReplay(r, *settings, error))
    log().Info("Replay of " + std::to_string(r.frames.size()) + " frames saved to " + path->string());
  else
    log().Warning("The fight's replay was not saved: " + error);
}

void FightRound::StepWithKeys(const FighterCommands& keys1, const FighterCommands& keys2, std::uint8_t action) {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  if (!f1 || !f2) return;
  // Decided in this order, so that the computer opponent sees what it always saw.
  auto decide = [this](FighterController& f, const FighterCommands& keys) {
    if (state_ != RoundState::Fighting) return FighterCommands{};
    return f.input == FighterInput::Computer ? f.ReadCommands() : keys;
  };
  FighterCommands c1 = decide(*f1, keys1);
  FighterCommands c2 = decide(*f2, keys2);
  FightStepHook* hook = stepHook.get();
  if (hook) hook->BeforeStep(action, c1, c2);
  Step(c1, c2);
  if (hook) hook->AfterStep();
}

void FightRound::Step(const FighterCommands& c1, const FighterCommands& c2) {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  if (!f1 || !f2) return;
  ++frame_;
  eventsInStep_ = 0;
  switch (state_) {
    case RoundState::Intro:
      f1->SimulationStep({});
      f2->SimulationStep({});
      FighterController::PushApart(*f1, *f2);
      if (--introLeft_ <= 0) {
        state_ = RoundState::Fighting;
        Tell(EventKind::RoundFights, round_, 0);
      }
      break;
    case RoundState::Fighting: {
      f1->BeginStep();
      f2->BeginStep();
      f1->SimulationStep(c1);
      f2->SimulationStep(c2);
      // The bodies never pass through each other; strikes then meet them where they stand.
      FighterController::PushApart(*f1, *f2);
      FighterController::ResolveAttacks(*f1, *f2);
      if (f1->life <= 0 || f2->life <= 0) {
        if (const FightStepHook* hook = stepHook.get(); !hook || hook->RoundsEnd()) EndRound(false);
      } else if (roundFrames > 0 && --timeLeft_ <= 0)
        EndRound(true);
      break;
    }
    case RoundState::RoundOver:
      // The fighters still play out their knock-out and recovery frames.
      f1->SimulationStep({});
      f2->SimulationStep({});
      FighterController::PushApart(*f1, *f2);
      if (--waitFrames_ <= 0) NextRound();
      break;
    case RoundState::FightOver:
      // The loser stays down and the winner finishes its move and stands; no one is told anything new.
      f1->SimulationStep({});
      f2->SimulationStep({});
      FighterController::PushApart(*f1, *f2);
      break;
  }
}

void FightRound::EndRound(bool timeOut) {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  int roundWinner = 0;
  if (timeOut) {
    // The larger share of its own life wins; the shares are compared without
    // dividing, so that equal shares are equal exactly.
    const double share1 = static_cast<double>(f1->life) * f2->maxLife();
    const double share2 = static_cast<double>(f2->life) * f1->maxLife();
    roundWinner = share1 > share2 ? 1 : share2 > share1 ? 2 : 0;
  } else {
    const bool p1Down = f1->life <= 0, p2Down = f2->life <= 0;
    if (p1Down && !p2Down) roundWinner = 2;
    if (p2Down && !p1Down) roundWinner = 1;
  }
  // A drawn round counts for both sides, so that draws cannot go on for
  // ever; both reaching the count together is a draw of the match.
  if (roundWinner != 2) ++p1Wins_;
  if (roundWinner != 1) ++p2Wins_;
  const FighterController* w = roundWinner == 1 ? f1 : f2;
  lastRoundWinner_ = roundWinner;
  lastRoundFlags_ = (timeOut ? kTimeOut : 0) | (roundWinner != 0 && w->life >= w->maxLife() ? kPerfect : 0);
  Tell(EventKind::RoundWon, round_, roundWinner, lastRoundFlags_);
  if (p1Wins_ >= roundsToWin || p2Wins_ >= roundsToWin) {
    state_ = RoundState::FightOver;
    winner_ = p1Wins_ == p2Wins_ ? 0 : (p1Wins_ > p2Wins_ ? 1 : 2);
    Tell(EventKind::FightWon, round_, winner_);
    return;
  }
  state_ = RoundState::RoundOver;
  waitFrames_ = roundOverFrames;
}

void FightRound::NextRound() {
  ++round_;
  fighter1->ResetForRound(-startDistance / 2);
  fighter2->ResetForRound(startDistance / 2);
  OpenRound();
  Tell(EventKind::RoundStarts, round_, 0);
}

void FightRound::OpenRound() {
  timeLeft_ = roundFrames;
  introLeft_ = introFrames;
  state_ = introFrames > 0 ? RoundState::Intro : RoundState::Fighting;
}

void FightRound::BeginMatch() {
  round_ = 1;
  p1Wins_ = p2Wins_ = 0;
  winner_ = 0;
  lastRoundWinner_ = -1;
  lastRoundFlags_ = 0;
  OpenRound();
}

std::optional<int> FightRound::secondsLeft() const {
  if (roundFrames <= 0) return std::nullopt;
  const double step = engine().time().fixedDeltaTime();
  const int perSecond = step > 0 ? static_cast<int>(std::lround(1.0 / step)) : 50;
  return (std::max(timeLeft_, 0) + perSecond - 1) / perSecond;
}

void FightRound::Inspect(engine::Inspector& in) const {
  in("round", round_);
  in("state", state_);
  in("p1Wins", p1Wins_);
  in("p2Wins", p2Wins_);
  in("roundsToWin", roundsToWin);
  in("timeLeftFrames", timeLeft_);
  in("lastRoundWinner", lastRoundWinner_);
  in("perfect", lastRoundPerfect());
  in("timeOut", lastRoundTimeOut());
  const FighterController* w = winner_ == 1 ? fighter1.get() : winner_ == 2 ? fighter2.get() : nullptr;
  in("winner", w ? DisplayName(w->definition) : std::string("none"));
  in("frame", frame_);
  in("lockstep", lockstep_);
  in("rollback", rollback_);
  in("checksum", StateChecksum());
}

namespace {

// Two neighbouring seeds give unrelated numbers (the finaliser of MurmurHash3).
std::uint32_t MixSeed(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

FighterController* SpawnFighter(FightFramework& framework, int side, const FightSetup& setup, bool lockstep) {
  const FighterDefinitionPtr& fighter = side == 1 ? framework.config.player1 : framework.config.player2;
  if (!fighter) {
    framework.log().Error("The fight cannot start: side " + std::to_string(side) + " has no fighter");
    return nullptr;
  }
  const int costume = framework.GetCostumeIndex(side);
  const engine::ObjectTemplate* look = &fighter->model;
  if (costume >= 0 && static_cast<std::size_t>(costume) < fighter->alternativeCostumes.size())
    look = &fighter->alternativeCostumes[static_cast<std::size_t>(costume)].look;
  if (!*look) {
    framework.log().Error("The fight cannot start: " + fighter->characterName + " has no model");
    return nullptr;
  }
  engine::Scene& scene = framework.scene();
  engine::GameObject& model = scene.Instantiate(*look);
  model.SetName(side == 1 ? "Player1" : "Player2");
  auto* controller = model.GetComponent<FighterController>();
  if (!controller) {
    framework.log().Error("The fight cannot start: the model of " + fighter->characterName +
                          " has no FighterController");
    model.SetActive(false);
    scene.Destroy(model);
    return nullptr;
  }
  controller->side = side;
  controller->definition = fighter;
  controller->input = lockstep ? FighterInput::Network : side == 1 ? setup.p1Input : setup.p2Input;
  controller->facing = side == 1 ? 1 : -1;
  controller->cpuLevel = setup.cpuLevel;
  controller->rules = setup.rules;
  // Each side draws its own numbers, both from the fight's seed.
  controller->computerSeed = MixSeed(setup.seed * 2u + static_cast<std::uint32_t>(side));
  if (setup.attachStickyParticle) controller->attachStickyParticle = setup.attachStickyParticle;
  model.transform().SetPosition({side == 1 ? -setup.startDistance / 2 : setup.startDistance / 2, 0, 0});
  return controller;
}

}  // namespace

FightRound* StartFightRound(FightFramework& framework, const FightSetup& setup) {
  engine::Scene& scene = framework.scene();
  FightRound* round = nullptr;
  FighterController* f1 = nullptr;
  FighterController* f2 = nullptr;
  NetcodeSession* session = FindNetcodeSession(scene);
  const bool lockstep = session && session->running();
  {
    // Nothing wakes before both fighters know their side, fighter and opponent.
    engine::Scene::BuildScope scope(scene);
    auto& roundObject = scene.CreateObject("Round");
    round = &roundObject.AddComponent<FightRound>();
    // In a network game the computer opponent is off: both sides are players.
    f1 = SpawnFighter(framework, 1, setup, lockstep);
    f2 = f1 ? SpawnFighter(framework, 2, setup, lockstep) : nullptr;
    if (!f1 || !f2) {
      // Out of the fight at once, so that nothing of it wakes; gone at the end of the frame.
      for (engine::GameObject* o : {f1 ? &f1->gameObject() : nullptr, &roundObject}) {
        if (!o) continue;
        o->SetActive(false);
        scene.Destroy(*o);
      }
      return nullptr;
    }
    f1->opponent = f2;
    f2->opponent = f1;
    round->fighter1 = f1;
    round->fighter2 = f2;
    round->roundsToWin = setup.roundsToWin;
    round->startDistance = setup.startDistance;
    const double step = scene.engine().time().fixedDeltaTime();
    const int perSecond = step > 0 ? static_cast<int>(std::lround(1.0 / step)) : 50;
    round->roundFrames = std::max(setup.roundSeconds, 0) * perSecond;
    round->introFrames = std::max(setup.introFrames, 0);
    round->BeginMatch();
    round->SetSetup(setup);
  }
  // The fight may start inside a simulation step, and the next step may follow
  // in the same engine frame (a frame made up after a wait): the fighters are
  // ready now, so that their first step is the same whenever the engine would
  // have got round to starting them.
  for (engine::GameObject* o : {&round->gameObject(), &f1->gameObject(), &f2->gameObject()}) scene.StartNow(*o);
  Replay header;
  if (const auto* settings = scene.engine().Service<ReplaySettings>()) header.version = settings->version;
  header.inputs = lockstep ? ReplayInputs::Buttons : ReplayInputs::Keys;
  header.roundsToWin = round->roundsToWin;
  header.roundSeconds = std::max(setup.roundSeconds, 0);
  header.introFrames = round->introFrames;
  header.cpuLevel = static_cast<std::int32_t>(setup.cpuLevel);
  header.rules = setup.rules;
  header.seed = setup.seed;
  for (int side : {1, 2}) {
    ReplaySide& s = header.sides[static_cast<std::size_t>(side - 1)];
    const FighterController& f = side == 1 ? *f1 : *f2;
    s.fighter = f.definition ? f.definition->characterName : std::string();
    s.costume = framework.GetCostumeIndex(side);
    s.weapon = framework.GetUseWeapon(side);
    s.computer = f.input == FighterInput::Computer;
  }
  round->StartRecording(std::move(header));
  if (lockstep && session->rollbackFights)
    round->RunWithRollback(*session);
  else if (lockstep)
    round->RunInLockstep(*session);
  framework.StartFight();
  return round;
}

}  // namespace framework
