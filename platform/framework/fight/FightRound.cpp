/*
 * Builds a fight and advances it one step at a time through fighting, a pause and the next round,
 * until a side has enough wins. Steps have two drivers: normally FixedUpdate asks both fighters
 * for their commands, while in lockstep it just gathers local keys and the session's frame event
 * supplies both sides' commands. Both paths end in the same Step, which alone changes the round's
 * state. StartFightRound links fighters and round to each other before it starts the framework's
 * fight.
 */
#include "framework/fight/FightRound.h"

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "framework/fight/StateHash.h"
#include "framework/netcode/NetworkGame.h"

namespace framework {

std::string_view EnumName(RoundState state) {
  switch (state) {
    case RoundState::Fighting: return "Fighting";
    case RoundState::RoundOver: return "RoundOver";
    case RoundState::FightOver: return "FightOver";
  }
  return "Fighting";
}

void FightRound::Awake() { framework_ = FightFramework::Find(scene()); }

void FightRound::FixedUpdate() {
  if (lockstep_) {
    GatherLocalKeys();
    return;
  }
  // A framework whose fight is not running holds the round still; with no framework at all the
  // round steps anyway.
  if (const FightFramework* framework = framework_.get(); framework && !framework->fightRunning) return;
  Step();
}

// The subscribed callback captures this, so it must be gone before the round is. Clearing the id
// makes a repeated call do nothing, which RunInLockstep relies on.
void FightRound::OnDestroy() {
  if (NetcodeSession* s = session_.get(); s && frameSubscription_) s->OnFrameRun.Unsubscribe(frameSubscription_);
  frameSubscription_ = 0;
}

void FightRound::RunInLockstep(NetcodeSession& session) {
  // Drops an earlier subscription while session_ still names the session it belongs to; otherwise
  // a second call could step the round twice per frame.
  OnDestroy();
  session_ = session;
  lockstep_ = true;
  gathered_ = {};
  frameSubscription_ = session.OnFrameRun.Subscribe(
      [this](std::int64_t, const FrameInput& side1, const FrameInput& side2) { LockstepFrame(side1, side2); });
}

void FightRound::GatherLocalKeys() {
  const FightFramework* framework = framework_.get();
  if (!framework) return;
  const FighterCommands now = ReadPlayerKeys(*framework, engine().inputMapping(), false);
  // Presses add up until a lockstep frame carries them: the first attack,
  // the latest walk, any guard or stance change.
  if (now.walk != 0) gathered_.walk = now.walk;
  // Several fixed steps may pass before a lockstep frame takes the result. An attack pressed after
  // the first one is dropped, and a released walk key does not clear the walk, so a short tap
  // still counts.
  if (gathered_.attack == ButtonPress::None) gathered_.attack = now.attack;
  gathered_.block = gathered_.block || now.block;
  gathered_.nextStance = gathered_.nextStance || now.nextStance;
}

void FightRound::LockstepFrame(const FrameInput& side1, const FrameInput& side2) {
  // Tells after the step whether this round still exists; if the step destroyed it, no member may
  // be read any more.
  const engine::Ref<FightRound> self(*this);
  if (const FightFramework* framework = framework_.get(); !framework || framework->fightRunning)
    Step(UnpackCommands(side1.buttons), UnpackCommands(side2.buttons));
  if (!self) return;
  // The session declares its next local frame right after this one has run,
  // with the buttons set now.
  if (NetcodeSession* s = session_.get()) s->SetLocalButtons(PackCommands(gathered_));
  // Emptied once handed over, so that a press goes out with one frame and is not repeated in the
  // next.
  gathered_ = {};
}

void FightRound::Step() {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  if (!f1 || !f2) return;
  // Read in this order, so that the computer opponent sees what it always saw.
  const FighterCommands c1 = state_ == RoundState::Fighting ? f1->ReadCommands() : FighterCommands{};
  const FighterCommands c2 = state_ == RoundState::Fighting ? f2->ReadCommands() : FighterCommands{};
  Step(c1, c2);
}

void FightRound::Step(const FighterCommands& c1, const FighterCommands& c2) {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  if (!f1 || !f2) return;
  // Counts pause steps and steps after the end of the fight as well, but none while a fighter is
  // missing.
  ++frame_;
  switch (state_) {
    case RoundState::Fighting: {
      // Both fighters move before either attack is resolved, and both attacks are resolved before
      // a life is checked. Side 1 therefore gains nothing from going first, and both can fall in
      // the same step, which makes the round a draw.
      f1->SimulationStep(c1);
      f2->SimulationStep(c2);
      f1->ResolveAttack();
      f2->ResolveAttack();
      if (f1->life <= 0 || f2->life <= 0) EndRound();
      break;
    }
    case RoundState::RoundOver:
      // The fighters still play out their knock-out and recovery frames.
      f1->SimulationStep({});
      f2->SimulationStep({});
      // With roundOverFrames at 90, the 90th pause step starts the next round; at 0 or less the
      // first one does.
      if (--waitFrames_ <= 0) NextRound();
      break;
    case RoundState::FightOver:
      break;
  }
}

// A draw gives neither side a win, so with roundsToWin at 1 a double knock-out leads to another
// round instead of ending the fight.
void FightRound::EndRound() {
  FighterController* f1 = fighter1.get();
  FighterController* f2 = fighter2.get();
  const bool p1Down = f1->life <= 0, p2Down = f2->life <= 0;
  int roundWinner = 0;
  if (p1Down && !p2Down) roundWinner = 2;
  if (p2Down && !p1Down) roundWinner = 1;
  if (roundWinner == 1) ++p1Wins_;
  if (roundWinner == 2) ++p2Wins_;
  // Points at side 2 in a draw too, but the message then never uses it.
  const FighterController* w = roundWinner == 1 ? f1 : f2;
  log().Info("Round " + std::to_string(round_) + ": " +
             (roundWinner == 0 ? std::string("draw") : DisplayName(w->definition) + " wins"));
  if (p1Wins_ >= roundsToWin || p2Wins_ >= roundsToWin) {
    state_ = RoundState::FightOver;
    // Equal wins can end the fight when roundsToWin is 0: a first round drawn at 0 to 0 already
    // meets the limit.
    winner_ = p1Wins_ == p2Wins_ ? 0 : (p1Wins_ > p2Wins_ ? 1 : 2);
    const FighterController* fw = winner_ == 1 ? f1 : f2;
    log().Info(winner_ == 0 ? std::string("The fight is a draw") : DisplayName(fw->definition) + " wins the fight");
    return;
  }
  state_ = RoundState::RoundOver;
  waitFrames_ = roundOverFrames;
}

void FightRound::NextRound() {
  ++round_;
  state_ = RoundState::Fighting;
  // The sides start evenly about x = 0: a distance of 3 puts them at -1.5 and 1.5.
  fighter1->ResetForRound(-startDistance / 2);
  fighter2->ResetForRound(startDistance / 2);
  log().Info("Round " + std::to_string(round_));
}

// Two peers can compare the result only if they feed the same fields in the same order, so a field
// added here changes the checksum for both.
std::uint32_t FightRound::StateChecksum() const {
  StateHash h;
  h.Int(static_cast<std::int64_t>(state_));
  h.Int(round_);
  h.Int(p1Wins_);
  h.Int(p2Wins_);
  h.Int(winner_);
  h.Int(waitFrames_);
  h.Int(frame_);
  for (const FighterController* f : {fighter1.get(), fighter2.get()}) {
    // Records a missing fighter as well, so that its absence shows in the checksum.
    h.Bool(f != nullptr);
    if (f) f->HashState(h);
  }
  return h.value;
}

void FightRound::Inspect(engine::Inspector& in) const {
  in("round", round_);
  in("state", state_);
  in("p1Wins", p1Wins_);
  in("p2Wins", p2Wins_);
  const FighterController* w = winner_ == 1 ? fighter1.get() : winner_ == 2 ? fighter2.get() : nullptr;
  in("winner", w ? DisplayName(w->definition) : std::string("none"));
  in("frame", frame_);
  in("lockstep", lockstep_);
  in("checksum", StateChecksum());
}

namespace {

// Returns null after logging the reason. The first two checks come before anything is created; the
// last one has to remove the model it has just made.
FighterController* SpawnFighter(FightFramework& framework, int side, const FightSetup& setup, bool lockstep) {
  const FighterDefinitionPtr& fighter = side == 1 ? framework.config.player1 : framework.config.player2;
  if (!fighter) {
    framework.log().Error("The fight cannot start: side " + std::to_string(side) + " has no fighter");
    return nullptr;
  }
  const int costume = framework.GetCostumeIndex(side);
  const engine::ObjectTemplate* look = &fighter->model;
  // Index 0 is the first alternative costume, not the base model. A negative index or one past the
  // list keeps the base model.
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
    framework.log().Error("The fight cannot start: the model of " + fighter->characterName + " has no FighterController");
    model.SetActive(false);
    scene.Destroy(model);
    return nullptr;
  }
  controller->side = side;
  controller->definition = fighter;
  // Lockstep overrides the setup for both sides; otherwise each side takes its own input.
  controller->input = lockstep ? FighterInput::Network : side == 1 ? setup.p1Input : setup.p2Input;
  // Side 1 stands at negative x and faces +x, side 2 the reverse, so they start face to face.
  controller->facing = side == 1 ? 1 : -1;
  if (setup.attachStickyParticle) controller->attachStickyParticle = setup.attachStickyParticle;
  model.transform().SetPosition({side == 1 ? -setup.startDistance / 2 : setup.startDistance / 2, 0, 0});
  return controller;
}

}  // namespace

FightRound* StartFightRound(FightFramework& framework, const FightSetup& setup) {
  engine::Scene& scene = framework.scene();
  // Nothing wakes before both fighters know their side, fighter and opponent.
  engine::Scene::BuildScope scope(scene);
  auto& roundObject = scene.CreateObject("Round");
  auto& round = roundObject.AddComponent<FightRound>();
  // In a network game the computer opponent is off: both sides are players.
  NetcodeSession* session = FindNetcodeSession(scene);
  const bool lockstep = session && session->running();
  FighterController* f1 = SpawnFighter(framework, 1, setup, lockstep);
  // Side 2 is not tried once side 1 has failed, so a single error is logged.
  FighterController* f2 = f1 ? SpawnFighter(framework, 2, setup, lockstep) : nullptr;
  // If side 2 failed, SpawnFighter has already removed its model, which leaves side 1's fighter
  // and the round object to clear away.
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
  round.fighter1 = f1;
  round.fighter2 = f2;
  round.roundsToWin = setup.roundsToWin;
  round.startDistance = setup.startDistance;
  if (lockstep) round.RunInLockstep(*session);
  framework.StartFight();
  return &round;
}

}  // namespace framework
