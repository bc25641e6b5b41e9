/*
 * Copies a fighter into a plain snapshot, writes a snapshot back and reduces one to a hash. A live
 * fighter is hashed by saving it first, so live and stored states go through the same
 * HashSnapshot. The animator, move set, hit boxes and weapon may each be missing, and both
 * directions check for that. The computer opponent fills and reads its own fields when the fighter
 * is saved or restored. Restoring does more than assign fields: the model, the skins and the
 * weapon's hand depend on them and are brought into line afterwards.
 */
#include <algorithm>

#include "framework/fight/FighterAnimator.h"
#include "framework/fight/FighterController.h"
#include "framework/fight/FighterHitBoxes.h"
#include "framework/fight/MoveSet.h"

// A fighter's saved state in one place: what SaveState writes into a
// FighterSnapshot, RestoreState puts back and HashSnapshot hashes (the
// computer opponent's part too), so that a new field goes into all three.
namespace framework {

// Missing indexes are written as -1, because 0 is a valid move, stance or hit box; RestoreState
// tests each of them with >= 0.
void FighterController::SaveState(FighterSnapshot& out) const {
  out.life = life;
  out.facing = facing;
  out.position = transform().localPosition();
  out.heading = heading_;
  out.sidestepDirection = sidestepDirection_;
  out.state = static_cast<std::int32_t>(state_);
  out.stateFrame = stateFrame_;
  out.stunFrames = stunFrames_;
  out.walkFramesLeft = walkFramesLeft_;
  out.walkDirection = walkDirection_;
  out.move = move_ ? static_cast<std::int32_t>(*move_) : -1;
  out.moveLanded = moveLanded_;
  out.lastHit = static_cast<std::int32_t>(lastHit_);
  out.stance = moveSet_ ? moveSet_->currentStance() : -1;
  const auto* boxes = hitBoxes_.get();
  const auto current = boxes ? boxes->currentHitBoxIndex() : std::nullopt;
  out.hitBox = current ? static_cast<std::int32_t>(*current) : -1;
  // Cleared in full, and the copy stops one character short of the array, so a terminating zero
  // follows any name. RestoreState and HashSnapshot read the name up to that zero.
  out.animation.fill('\0');
  out.animationFrame = 0;
  out.mirror = false;
  if (const auto* a = animator_.get()) {
    const std::string& name = a->currentAnimation();
    // Animation names are the fixed state names and the moves' names.
    const std::size_t n = std::min(name.size(), FighterSnapshot::kAnimationNameSize - 1);
    std::copy_n(name.data(), n, out.animation.data());
    out.animationFrame = a->animationFrame();
    out.mirror = a->IsMirrored();
  }
  computer_.Save(out);
  out.ownSteps = ownSteps_;
  out.hitStop = hitStop_;
  out.bufferedAttack = static_cast<std::int32_t>(bufferedAttack_);
  out.bufferAge = bufferAge_;
  out.comboHits = comboHits_;
  out.guardFrames = guardFrames_;
  out.lastHitCounter = lastHitCounter_;
  out.hitsTaken = hitsTaken_;
  out.whiffs = whiffs_;
  out.grabHolding = grabHolding_;
  out.grabSwap = grabSwap_;
  out.grabLeft = grabLeft_;
  out.clothingCount = 0;
  for (const auto& piece : pieces_) {
    // Pieces past kMaxClothing are not saved, and RestoreState leaves them as they are.
    if (static_cast<std::size_t>(out.clothingCount) == FighterSnapshot::kMaxClothing) break;
    // A missing piece still takes its slot, so that entry i belongs to pieces_[i] on the way back.
    // With a null second piece of three, the count is 3 and the third stays at index 2.
    out.clothing[static_cast<std::size_t>(out.clothingCount++)] = piece ? piece->SaveClothing() : ClothingState{};
  }
}

// Move, stance, hit box and clothing come back as bare indexes into this fighter's own lists, so
// the snapshot must come from a fighter built the same way. The life is not assigned here with the
// other fields, since the old value is still needed for the comparison near the end.
void FighterController::RestoreState(const FighterSnapshot& in) {
  facing = in.facing;
  transform().SetLocalPosition(in.position);
  heading_ = in.heading;
  sidestepDirection_ = in.sidestepDirection;
  // Comes after facing and heading, which decide how the model stands.
  TurnRoot();
  state_ = static_cast<FighterState>(in.state);
  stateFrame_ = in.stateFrame;
  stunFrames_ = in.stunFrames;
  walkFramesLeft_ = in.walkFramesLeft;
  walkDirection_ = in.walkDirection;
  // Emptied first, so that a saved -1 leaves no earlier move running.
  move_.reset();
  if (in.move >= 0) move_ = static_cast<std::size_t>(in.move);
  moveLanded_ = in.moveLanded;
  lastHit_ = static_cast<HitResult>(in.lastHit);
  // A stance change rebuilds the move list: only when the stance differs.
  if (auto* m = moveSet_.get(); m && in.stance >= 0 && m->currentStance() != in.stance) m->ChangeStance(in.stance);
  if (auto* boxes = hitBoxes_.get()) {
    if (in.hitBox >= 0)
      boxes->SetCurrentHitBox(static_cast<std::size_t>(in.hitBox));
    else
      boxes->SetCurrentHitBox(std::nullopt);
  }
  if (auto* a = animator_.get()) a->Restore(std::string_view(in.animation.data()), in.animationFrame, in.mirror);
  computer_.Restore(in);
  ownSteps_ = in.ownSteps;
  hitStop_ = in.hitStop;
  bufferedAttack_ = static_cast<ButtonPress>(in.bufferedAttack);
  bufferAge_ = in.bufferAge;
  comboHits_ = in.comboHits;
  guardFrames_ = in.guardFrames;
  lastHitCounter_ = in.lastHitCounter;
  hitsTaken_ = in.hitsTaken;
  whiffs_ = in.whiffs;
  grabHolding_ = in.grabHolding;
  grabSwap_ = in.grabSwap;
  grabLeft_ = in.grabLeft;
  for (std::size_t i = 0; i < pieces_.size() && i < static_cast<std::size_t>(in.clothingCount); ++i)
    if (ClothingPiece* piece = pieces_[i].get(); piece && !(piece->SaveClothing() == in.clothing[i]))
      piece->RestoreClothing(in.clothing[i]);
  // What follows from the life and the facing (skins, auras, the weapon's hand) is derived again.
  if (life != in.life) SetLife(in.life);
  // The facing was written straight into its field above, without a facing test, so the weapon is
  // put into the matching hand here. Both anchors must exist for that.
  if (auto* w = weapon_.get()) {
    auto* h = hitBoxes_.get();
    if (h && h->weaponAnchorLeft && h->weaponAnchorRight)
      w->Switch(facing, *h->weaponAnchorLeft, *h->weaponAnchorRight);
  }
}

// The side and the input are not part of the snapshot, so they are hashed here, ahead of it.
void FighterController::HashState(StateHash& h) const {
  FighterSnapshot s;
  SaveState(s);
  h.Int(side);
  h.Int(static_cast<std::int64_t>(input));
  HashSnapshot(h, s);
}

// Static, so a stored snapshot can be hashed without a live fighter. Adding a value without a
// condition changes the hash of every fight, and recorded replays then no longer match.
void FighterController::HashSnapshot(StateHash& h, const FighterSnapshot& s) {
  h.Float(s.life);
  h.Int(s.facing);
  h.Float(s.position.x);
  h.Float(s.position.y);
  h.Float(s.position.z);
  h.Int(s.state);
  h.Int(s.stateFrame);
  h.Int(s.stunFrames);
  h.Int(s.walkFramesLeft);
  h.Int(s.walkDirection);
  h.Int(s.move);
  h.Bool(s.moveLanded);
  h.Int(s.lastHit);
  h.Int(s.stance);
  h.Int(s.hitBox);
  h.Text(std::string_view(s.animation.data()));
  h.Int(s.animationFrame);
  h.Bool(s.mirror);
  h.Int(s.computerCooldown);
  h.Int(s.computerPattern);
  h.Int(s.computerAttacksSeen);
  h.Bool(s.computerOpponentWasAttacking);
  h.Int(s.computerSeenAttackIn);
  h.Int(s.computerRandom);
  h.Int(s.hitStop);
  h.Int(s.bufferedAttack);
  h.Int(s.bufferAge);
  h.Int(s.comboHits);
  h.Int(s.guardFrames);
  h.Bool(s.lastHitCounter);
  h.Int(s.hitsTaken);
  h.Int(s.whiffs);
  h.Bool(s.grabHolding);
  h.Bool(s.grabSwap);
  h.Int(s.grabLeft);
  // The count also bounds the loop, so slots that SaveState did not fill stay out of the hash.
  h.Int(s.clothingCount);
  for (std::size_t i = 0; i < static_cast<std::size_t>(s.clothingCount) && i < s.clothing.size(); ++i) {
    const ClothingState& c = s.clothing[i];
    h.Int(c.hits);
    h.Bool(c.destroyed);
    h.Bool(c.indestructible);
    h.Bool(c.shown);
  }
  // Off the line only: a fight that never left it hashes as it always has,
  // so that replays recorded before sidesteps still play to their stored hashes.
  if (s.heading != glm::vec2(static_cast<float>(s.facing), 0) || s.sidestepDirection != 0) {
    // Facing -1 with heading (-1, 0) and no sidestep adds nothing. With a sidestep direction other
    // than 0, all three values are added even while the heading is still (-1, 0).
    h.Float(s.heading.x);
    h.Float(s.heading.y);
    h.Int(s.sidestepDirection);
  }
}

// think_ is kept under the name computerPattern, and Restore reads it back from there.
void ComputerOpponent::Save(FighterSnapshot& out) const {
  out.computerCooldown = cooldown_;
  out.computerPattern = think_;
  out.computerAttacksSeen = attacksSeen_;
  out.computerOpponentWasAttacking = opponentWasAttacking_;
  out.computerSeenAttackIn = seenAttackIn_;
  out.computerRandom = random_;
}

void ComputerOpponent::Restore(const FighterSnapshot& in) {
  cooldown_ = in.computerCooldown;
  think_ = in.computerPattern;
  attacksSeen_ = in.computerAttacksSeen;
  opponentWasAttacking_ = in.computerOpponentWasAttacking;
  seenAttackIn_ = in.computerSeenAttackIn;
  random_ = in.computerRandom;
}

// Takes the same six values in the same order as HashSnapshot, but straight from the fields.
void ComputerOpponent::HashState(StateHash& h) const {
  h.Int(cooldown_);
  h.Int(think_);
  h.Int(attacksSeen_);
  h.Bool(opponentWasAttacking_);
  h.Int(seenAttackIn_);
  h.Int(random_);
}

}  // namespace framework
