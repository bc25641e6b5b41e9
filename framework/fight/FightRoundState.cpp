#include "framework/FightFramework.h"
#include "framework/StateHash.h"
#include "framework/fight/FightRound.h"

// The fight's saved state in one place: what SaveState writes into a
// FightSnapshot, RestoreState puts back and HashFightSnapshot hashes, so that
// a new field of the round goes into all three; and the ring of saved frames.
namespace framework {

FightSnapshot& FightStateRing::SlotFor(std::int64_t frame) {
  const auto i = static_cast<std::size_t>(frame) % kSlots;
  frames_[i] = frame;
  return slots_[i];
}

const FightSnapshot* FightStateRing::Find(std::int64_t frame) const {
  if (frame < 0) return nullptr;
  const auto i = static_cast<std::size_t>(frame) % kSlots;
  return frames_[i] == frame ? &slots_[i] : nullptr;
}

void HashFightSnapshot(StateHash& h, const FightSnapshot& s) {
  h.Int(s.fightFrame);
  h.Int(s.frame);
  h.Int(s.state);
  h.Int(s.round);
  h.Int(s.p1Wins);
  h.Int(s.p2Wins);
  h.Int(s.winner);
  h.Int(s.waitFrames);
  h.Int(s.timeLeft);
  h.Int(s.introLeft);
  h.Int(s.lastRoundWinner);
  h.Int(s.lastRoundFlags);
  h.Int(s.overFrames);
  h.Int(s.rematchVotes);
  // Not the matches played before: a later match's replay starts as a fight does, and plays the same.
  h.Int(s.before1);
  h.Int(s.before2);
  for (const auto& f : s.fighters) FighterController::HashSnapshot(h, f);
  FightFramework::HashSpawned(h, s.spawned, s.fightFrame);
  if (s.hasHook)
    for (std::byte b : s.hook.bytes) h.Byte(static_cast<std::uint8_t>(b));
}

std::optional<std::string_view> FirstDifference(const FightSnapshot& a, const FightSnapshot& b) {
  if (a == b) return std::nullopt;
  if (!(a.fighters[0] == b.fighters[0])) return "fighter 1";
  if (!(a.fighters[1] == b.fighters[1])) return "fighter 2";
  if (!(a.spawned == b.spawned)) return "the spawned objects";
  if (a.hasHook != b.hasHook || !(a.hook == b.hook)) return "the step hook's state";
  return "the round";
}

void FightRound::SaveState(FightSnapshot& out) const {
  out.fightFrame = framework_ ? framework_->currentFightFrame() : 0;
  if (framework_)
    framework_->SaveSpawned(out.spawned);
  else
    out.spawned.count = 0;
  out.frame = frame_;
  out.state = static_cast<std::int32_t>(state_);
  out.round = round_;
  out.p1Wins = p1Wins_;
  out.p2Wins = p2Wins_;
  out.winner = winner_;
  out.waitFrames = waitFrames_;
  out.timeLeft = timeLeft_;
  out.introLeft = introLeft_;
  out.lastRoundWinner = lastRoundWinner_;
  out.lastRoundFlags = lastRoundFlags_;
  out.overFrames = overFrames_;
  out.rematchVotes = rematchVotes_;
  out.matches = matches_;
  out.matchStart = matchStart_;
  out.before1 = PackButtons(before1_);
  out.before2 = PackButtons(before2_);
  for (std::size_t i = 0; i < 2; ++i)
    if (const FighterController* f = (i == 0 ? fighter1 : fighter2).get()) f->SaveState(out.fighters[i]);
  const FightStepHook* hook = stepHook.get();
  out.hasHook = hook != nullptr;
  if (hook) hook->SaveHook(out.hook);
}

void FightRound::RestoreState(const FightSnapshot& in) {
  if (FightFramework* fw = framework_.get()) {
    fw->RestoreFightClock(in.fightFrame);
    fw->RestoreSpawned(in.spawned);
  }
  frame_ = in.frame;
  state_ = static_cast<RoundState>(in.state);
  round_ = in.round;
  p1Wins_ = in.p1Wins;
  p2Wins_ = in.p2Wins;
  winner_ = in.winner;
  waitFrames_ = in.waitFrames;
  timeLeft_ = in.timeLeft;
  introLeft_ = in.introLeft;
  lastRoundWinner_ = in.lastRoundWinner;
  lastRoundFlags_ = in.lastRoundFlags;
  overFrames_ = in.overFrames;
  rematchVotes_ = in.rematchVotes;
  matches_ = in.matches;
  matchStart_ = in.matchStart;
  before1_ = UnpackButtons(in.before1);
  before2_ = UnpackButtons(in.before2);
  for (std::size_t i = 0; i < 2; ++i)
    if (FighterController* f = (i == 0 ? fighter1 : fighter2).get()) f->RestoreState(in.fighters[i]);
  if (FightStepHook* hook = stepHook.get(); hook && in.hasHook) hook->RestoreHook(in.hook);
}

std::uint32_t FightRound::StateChecksum() const {
  FightSnapshot snapshot;
  SaveState(snapshot);
  // The same hash as a saved frame's, so that a frame's hash does not depend
  // on whether it was still the current one.
  StateHash h;
  HashFightSnapshot(h, snapshot);
  return h.value;
}

void FightRound::SaveFrame(std::int64_t frame) { SaveState(ring_.SlotFor(frame)); }

bool FightRound::LoadFrame(std::int64_t frame) {
  const FightSnapshot* saved = ring_.Find(frame);
  if (!saved) return false;
  if (beforeRestore) {
    FightSnapshot live, adjusted = *saved;
    SaveState(live);
    beforeRestore(live, adjusted);
    RestoreState(adjusted);
  } else {
    RestoreState(*saved);
  }
  // The frames from this one on run again: what they told is taken back with them.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pendingCount_; ++i)
    if (pending_[i].frame < frame) pending_[kept++] = pending_[i];
  pendingCount_ = kept;
  nextFrame_ = frame;
  return true;
}

std::optional<std::uint32_t> FightRound::SavedHash(std::int64_t frame) const {
  const FightSnapshot* saved = ring_.Find(frame);
  if (!saved) return std::nullopt;
  StateHash h;
  HashFightSnapshot(h, *saved);
  return h.value;
}

}  // namespace framework
