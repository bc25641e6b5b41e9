#include "framework/fight/FighterController.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "framework/fight/FighterAnimator.h"
#include "framework/fight/FighterHitBoxes.h"
#include "framework/fight/MoveSet.h"
#include "render/Render.h"

namespace framework {

std::string_view EnumName(FighterState state) {
  switch (state) {
    case FighterState::Idle: return "Idle";
    case FighterState::Walking: return "Walking";
    case FighterState::Attacking: return "Attacking";
    case FighterState::Blocking: return "Blocking";
    case FighterState::HitStun: return "HitStun";
    case FighterState::KnockedOut: return "KnockedOut";
    case FighterState::Throwing: return "Throwing";
    case FighterState::Held: return "Held";
    case FighterState::Sidestepping: return "Sidestepping";
  }
  return "Idle";
}

std::string_view EnumName(FighterInput input) {
  switch (input) {
    case FighterInput::Keyboard: return "Keyboard";
    case FighterInput::Script: return "Script";
    case FighterInput::Computer: return "Computer";
    case FighterInput::None: return "None";
    case FighterInput::Network: return "Network";
  }
  return "None";
}

std::string_view EnumName(HitResult result) {
  switch (result) {
    case HitResult::None: return "None";
    case HitResult::Clean: return "Clean";
    case HitResult::Blocked: return "Blocked";
    case HitResult::Parried: return "Parried";
  }
  return "None";
}

std::string_view EnumName(HitStrengthLevel level) {
  static constexpr std::string_view kNames[] = {"Weak",    "Medium",  "Heavy",   "Crumple", "Custom1",
                                                "Custom2", "Custom3", "Custom4", "Custom5", "Custom6"};
  const auto i = static_cast<int>(level);
  return i >= 0 && i < 10 ? kNames[i] : "Weak";
}

std::string_view EnumName(ButtonPress button) {
  switch (button) {
    case ButtonPress::None: return "None";
    case ButtonPress::Button1: return "Button1";
    case ButtonPress::Button2: return "Button2";
    case ButtonPress::Button3: return "Button3";
    case ButtonPress::Button4: return "Button4";
  }
  return "None";
}

namespace {

// Side 1 plays on the arrow keys and z x c v (down guards, up changes stance,
// space sidesteps); side 2, when the script drives it, on j l and a s d f (k
// guards, i changes stance, h sidesteps).
struct KeyMap {
  std::string_view left, right, button1, button2, button3, button4, block, stance, sidestep;
};
constexpr KeyMap kSide1Keys{"left", "right", "z", "x", "c", "v", "down", "up", "space"};
constexpr KeyMap kSide2Keys{"j", "l", "a", "s", "d", "f", "k", "i", "h"};

}  // namespace

FighterCommands ReadPlayerKeys(const FightFramework& framework, const engine::InputMapping& mapping, bool scriptKeys) {
  FighterCommands c;
  const KeyMap& keys = scriptKeys ? kSide2Keys : kSide1Keys;
  auto pressed = [&](std::string_view key) { return framework.ButtonDown(key) || mapping.GetKey(key); };
  if (pressed(keys.right))
    c.walk = 1;
  else if (pressed(keys.left))
    c.walk = -1;
  // The first two attack buttons together throw.
  // One press a step: a throw, else a sidestep, else an attack.
  if (framework.ButtonDown(keys.button1) && framework.ButtonDown(keys.button2))
    c.grab = true;
  else if (framework.ButtonDown(keys.sidestep))
    c.sidestep = true;
  else if (framework.ButtonDown(keys.button1))
    c.attack = ButtonPress::Button1;
  else if (framework.ButtonDown(keys.button2))
    c.attack = ButtonPress::Button2;
  else if (framework.ButtonDown(keys.button3))
    c.attack = ButtonPress::Button3;
  else if (framework.ButtonDown(keys.button4))
    c.attack = ButtonPress::Button4;
  c.block = pressed(keys.block);
  c.nextStance = framework.ButtonDown(keys.stance);
  return c;
}

void FighterController::Awake() {
  framework_ = FightFramework::Find(scene());
  life = maxLife();
}

void FighterController::Start() { Prepare(); }

void FighterController::Prepare() {
  if (prepared_) return;
  prepared_ = true;
  framework_ = FightFramework::Find(scene());
  const engine::GameObject& self = gameObject();
  hitBoxes_ = self.GetComponentInChildren<FighterHitBoxes>();
  animator_ = self.GetComponentInChildren<FighterAnimator>();
  moveSet_ = self.GetComponentInChildren<MoveSet>();

  // The appearance components, active objects only, in hierarchy order.
  pieces_.clear();
  if (self.GetComponentsInChildren<ClothingPiece>().size() > FighterSnapshot::kMaxClothing)
    log().Error("FighterController: " + self.name() + " wears more than " +
                std::to_string(FighterSnapshot::kMaxClothing) +
                " clothing pieces; a rollback restores only the first ones");
  for (auto* c : self.GetComponentsInChildren<ClothingPiece>()) pieces_.emplace_back(c);
  initialClothing_.clear();
  clothingCaptured_ = false;
  skins_.clear();
  for (auto* c : self.GetComponentsInChildren<LifeSkin>()) skins_.emplace_back(c);
  auras_.clear();
  for (auto* c : self.GetComponentsInChildren<LifeAura>()) auras_.emplace_back(c);
  costumes_.clear();
  for (auto* c : self.GetComponentsInChildren<CostumeSwap>()) costumes_.emplace_back(c);
  weapon_ = self.GetComponentInChildren<FighterWeapon>();

  // Side 2 wears the alternative look when both sides chose the same fighter
  // in the same costume, so that the two can be told apart. The indexes are
  // compared as the framework holds them: two never-set sides count as equal.
  bool useAlt = false;
  if (side == 2) {
    const int c1 = framework_ ? framework_->p1CharacterIndex : -1;
    const int c2 = framework_ ? framework_->p2CharacterIndex : -1;
    const int k1 = framework_ ? framework_->p1CostumeIndex : -1;
    const int k2 = framework_ ? framework_->p2CostumeIndex : -1;
    useAlt = c1 == c2 && k1 == k2;
  }
  for (auto& costume : costumes_)
    if (costume) costume->SetCostume(useAlt);

  if (auto* w = weapon_.get()) w->ShowWeapon(SideUsesWeapon());
  computer_.level = cpuLevel;
  computer_.rules = rules;
  computer_.Seed(computerSeed);
  heading_ = {static_cast<float>(facing), 0};

  SetLife(maxLife());
  if (side == 2) FacingTest();
}

bool FighterController::SideUsesWeapon() const { return framework_ && framework_->GetUseWeapon(side); }

float FighterController::x() const { return transform().position().x; }
float FighterController::z() const { return transform().position().z; }

float FighterController::DistanceTo(const FighterController& other) const {
  const float dx = other.x() - x(), dz = other.z() - z();
  // On the line the distance is the gap along x, exactly.
  return dz == 0 ? std::fabs(dx) : std::sqrt(dx * dx + dz * dz);
}

glm::vec2 FighterController::AwayFrom(const FighterController& other) const {
  const float dz = z() - other.z();
  if (dz == 0) return {other.x() <= x() ? 1.f : -1.f, 0};
  const glm::vec2 d{x() - other.x(), dz};
  return d / std::sqrt(d.x * d.x + d.y * d.y);
}

bool FighterController::FreeToTurn() const {
  return state_ == FighterState::Idle || state_ == FighterState::Walking || state_ == FighterState::Blocking;
}

void FighterController::TurnRoot() {
  // The model faces its side's axis (mirrored for side -1); the heading turns it about y from there.
  const float f = static_cast<float>(facing);
  glm::quat turn(1, 0, 0, 0);
  if (heading_ != glm::vec2(f, 0)) {
    const float c = f * heading_.x, s = -f * heading_.y;  // the turn's cosine and sine
    const float halfCos = std::sqrt(std::max(0.f, (1 + c) / 2));
    turn = halfCos > 1e-6f ? glm::quat(halfCos, 0, s / (2 * halfCos), 0) : glm::quat(0, 0, 1, 0);
  }
  if (transform().localRotation() != turn) transform().SetLocalRotation(turn);
}

const MoveDefinition* FighterController::currentMove() const {
  if (state_ != FighterState::Attacking || !move_ || !moveSet_) return nullptr;
  const auto& list = moveSet_->moves();
  return *move_ < list.size() ? &list[*move_] : nullptr;
}

bool FighterController::InStartUp() const {
  const MoveDefinition* m = currentMove();
  return m && stateFrame_ <= m->startUpFrames;
}

bool FighterController::InActiveFrames() const {
  const MoveDefinition* m = currentMove();
  return m && stateFrame_ > m->startUpFrames && stateFrame_ <= m->startUpFrames + m->activeFrames;
}

void FighterController::SetLife(float value) {
  life = std::clamp(value, 0.f, maxLife());
  const float ratio = lifeRatio();
  for (auto& skin : skins_)
    if (skin) skin->UpdateSkin(ratio);
  for (auto& aura : auras_)
    if (aura) aura->UpdateAura(ratio);
}

void FighterController::BeginStep() {
  seenAt_.reset();
  seenState_.reset();
  if (const FighterController* other = opponent.get(); other && rules != FightRules::BeforeSidesteps) {
    seenAt_ = glm::vec2(other->x(), other->z());
    seenState_ = other->state_;
  }
}

void FighterController::FacingTest() {
  if (FighterController* other = opponent.get()) {
    const int before = facing;
    const glm::vec2 there = seenAt_.value_or(glm::vec2(other->x(), other->z()));
    const float dx = there.x - x(), dz = there.y - z();
    if (dx > 1e-4f)
      facing = 1;
    else if (dx < -1e-4f)
      facing = -1;
    if (FreeToTurn()) {
      // Free to turn: straight at the other, which on the line is along x.
      if (dz == 0)
        heading_ = {static_cast<float>(facing), 0};
      else if (const float d = std::sqrt(dx * dx + dz * dz); d > 1e-4f)
        heading_ = {dx / d, dz / d};
    } else if (facing != before) {
      // Passed while busy: it turns round to the other side, keeping its angle to the line.
      heading_.x = -heading_.x;
    }
    TurnRoot();
  }
  if (auto* a = animator_.get()) a->SetMirror(facing == -1);
  // Whatever the outcome, the weapon goes to the hand that matches the facing.
  if (auto* w = weapon_.get()) {
    auto* h = hitBoxes_.get();
    if (h && h->weaponAnchorLeft && h->weaponAnchorRight)
      w->Switch(facing, *h->weaponAnchorLeft, *h->weaponAnchorRight);
  }
}

FighterCommands FighterController::ReadCommands() {
  FighterCommands c;
  if (input == FighterInput::Computer) {
    if (const FighterController* other = opponent.get()) c = computer_.Decide(*this, *other);
    return c;
  }
  // A network game's commands come with the lockstep frame, not from here.
  if (input == FighterInput::None || input == FighterInput::Network || !framework_) return c;
  return ReadPlayerKeys(*framework_, engine().inputMapping(), input == FighterInput::Script);
}

void FighterController::Enter(FighterState state, std::string_view animation) {
  if (state != FighterState::Sidestepping) sidestepDirection_ = 0;
  state_ = state;
  stateFrame_ = 0;
  if (auto* a = animator_.get()) a->Play(animation);
}

void FighterController::Push(float dx) { Move(dx, 0); }

void FighterController::Move(float dx, float dz) {
  glm::vec3 p = transform().localPosition();
  p.x = std::clamp(p.x + dx, -stageHalfWidth, stageHalfWidth);
  if (dz != 0) p.z = std::clamp(p.z + dz, -stageHalfDepth, stageHalfDepth);
  transform().SetLocalPosition(p);
}

void FighterController::StartSidestep(int direction) {
  walkFramesLeft_ = 0;
  bufferedAttack_ = ButtonPress::None;
  Enter(FighterState::Sidestepping, "Sidestep");
  sidestepDirection_ = direction;
}

void FighterController::PushApart(FighterController& a, FighterController& b) {
  const float minimum = a.bodyHalfWidth + b.bodyHalfWidth;
  if (a.z() != b.z()) {
    // Off the line: apart along the line between them.
    const glm::vec2 d{b.x() - a.x(), b.z() - a.z()};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y);
    const float overlap = minimum - distance;
    if (overlap <= 0) return;
    const glm::vec2 u = d / distance;
    a.Move(-u.x * overlap * 0.5f, -u.y * overlap * 0.5f);
    b.Move(u.x * overlap * 0.5f, u.y * overlap * 0.5f);
    const auto rest = [&] { return minimum - a.DistanceTo(b); };
    if (const float r = rest(); r > 0) b.Move(u.x * r, u.y * r);
    if (const float r = rest(); r > 0) a.Move(-u.x * r, -u.y * r);
    return;
  }
  const float dx = b.x() - a.x();
  const float overlap = minimum - std::fabs(dx);
  if (overlap <= 0) return;
  // Which way b goes from a: where it stands, or where a faces when both stand on one spot.
  const float away = dx > 0 ? 1.f : dx < 0 ? -1.f : (a.facing >= 0 ? 1.f : -1.f);
  a.Push(-away * overlap * 0.5f);
  b.Push(away * overlap * 0.5f);
  // Held by an edge: the other takes the rest of the way, as far as its own edge lets it.
  const auto rest = [&] { return minimum - std::fabs(b.x() - a.x()); };
  if (rest() > 0) b.Push(away * rest());
  if (rest() > 0) a.Push(-away * rest());
}

bool FighterController::StartMove(ButtonPress button) {
  if (!moveSet_) return false;
  const auto& list = moveSet_->moves();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].button != button) continue;
    // Reading a move is a facing test of its own.
    FacingTest();
    move_ = i;
    moveLanded_ = false;
    walkFramesLeft_ = 0;
    Enter(FighterState::Attacking, list[i].moveName);
    return true;
  }
  return false;
}

int FighterController::HitStopFor(const MoveDefinition& move, HitResult result) {
  const int level = std::clamp(static_cast<int>(move.strengthLevel), 0, 3);
  // A blow that lands stops the fight longest; one that meets a guard, shorter.
  return result == HitResult::Clean ? 5 + 2 * level : 3 + level;
}

int FighterController::BlockStunFor(const MoveDefinition& move) {
  return 6 + 2 * std::clamp(static_cast<int>(move.strengthLevel), 0, 3);
}

int FighterController::AdvantageOnBlock(const MoveDefinition& move) {
  // Both stand through the same hit-stop; then the guard drops after its
  // block-stun while the move runs out its other active frames and recovery.
  return BlockStunFor(move) - (std::max(move.activeFrames, 1) - 1 + move.recoveryFrames);
}

std::string DescribeMove(const MoveDefinition& move) {
  const int advantage = FighterController::AdvantageOnBlock(move);
  std::string number = std::to_string(static_cast<int>(std::lround(move.damage)));
  return move.moveName + "  |  Attack " + std::to_string(static_cast<int>(move.button)) + "  |  " + number +
         " damage  |  " + std::to_string(move.startUpFrames) + " / " + std::to_string(move.activeFrames) + " / " +
         std::to_string(move.recoveryFrames) + " frames  |  " + (advantage > 0 ? "+" : "") + std::to_string(advantage) +
         " on block";
}

void FighterController::SimulationStep(const FighterCommands& commands) {
  // A press is kept a few steps, so that one made just before the fighter can
  // act (in a move's recovery, a recoil, a guard, a hit-stop) comes out on
  // its first free step.
  if (commands.attack != ButtonPress::None) {
    bufferedAttack_ = commands.attack;
    bufferAge_ = 0;
  }
  if (!clothingCaptured_) {
    // The clothing as the fight's first step finds it (the pieces are ready by then), for a rematch.
    clothingCaptured_ = true;
    for (const auto& piece : pieces_) initialClothing_.push_back(piece ? piece->SaveClothing() : ClothingState{});
  }
  if (hitStop_ > 0) {
    // Frozen where the blow met: nothing moves, and the waiting press does not age.
    --hitStop_;
    seenAt_.reset();
    seenState_.reset();
    return;
  }
  FacingTest();
  ++stateFrame_;
  if (auto* a = animator_.get()) a->Advance();
  switch (state_) {
    case FighterState::Idle:
    case FighterState::Walking: {
      if (commands.nextStance && moveSet_ && !moveSet_->stances.empty())
        moveSet_->ChangeStance((moveSet_->currentStance() + 1) % static_cast<int>(moveSet_->stances.size()));
      if (commands.sidestep) {
        // Off the line, into the screen or, with the guard key held, out of it.
        StartSidestep(commands.block ? -1 : 1);
        break;
      }
      if (commands.grab) {
        // Stepping away while reaching for the throw takes the other's side.
        const FighterController* other = opponent.get();
        const int towards = other && other->x() < x() ? -1 : 1;
        grabSwap_ = commands.walk == -towards;
        grabHolding_ = false;
        walkFramesLeft_ = 0;
        bufferedAttack_ = ButtonPress::None;
        Enter(FighterState::Throwing, "Throw");
        break;
      }
      if (bufferedAttack_ != ButtonPress::None) {
        const ButtonPress press = bufferedAttack_;
        bufferedAttack_ = ButtonPress::None;
        if (StartMove(press)) break;
      }
      if (commands.block) {
        walkFramesLeft_ = 0;
        guardFrames_ = 0;
        Enter(FighterState::Blocking, "Block");
        break;
      }
      if (commands.walk != 0) {
        walkDirection_ = commands.walk;
        walkFramesLeft_ = stepFrames;
      }
      if (walkFramesLeft_ > 0) {
        --walkFramesLeft_;
        // Along the screen, on the line or off it: a fighter off the other's line walks past it.
        Push(static_cast<float>(walkDirection_) * walkSpeed * engine().time().fixedDeltaTime());
        if (state_ != FighterState::Walking) Enter(FighterState::Walking, "Walk");
      } else if (state_ != FighterState::Idle) {
        Enter(FighterState::Idle, "Idle");
      }
      break;
    }
    case FighterState::Attacking: {
      const MoveDefinition* m = currentMove();
      if (!m) {
        Enter(FighterState::Idle, "Idle");
        break;
      }
      if (stateFrame_ == m->startUpFrames + 1) SpawnEffects(*m);
      if (stateFrame_ == m->startUpFrames + m->activeFrames + 1 && !moveLanded_) ++whiffs_;
      if (stateFrame_ >= m->totalFrames()) {
        move_.reset();
        Enter(FighterState::Idle, "Idle");
      }
      break;
    }
    case FighterState::Blocking: {
      // A blocked blow holds the guard up for its block-stun, key or no key,
      // and then the guard lasts as long as the key is held.
      if (stateFrame_ < guardFrames_) break;
      if (commands.sidestep) {
        // Out of a guard (the key held), a sidestep goes out of the screen.
        StartSidestep(commands.block ? -1 : 1);
        break;
      }
      const int ends = guardFrames_ > 0 ? guardFrames_ : blockFrames;
      // Holding the guard keeps it up; a fresh press does not make it fresh again.
      if (commands.block && stateFrame_ >= ends) {
        stateFrame_ = parryFrames + 1;
        guardFrames_ = 0;
      } else if (stateFrame_ >= ends) {
        Enter(FighterState::Idle, "Idle");
      }
      break;
    }
    case FighterState::HitStun:
      if (stateFrame_ >= stunFrames_) {
        Enter(FighterState::Idle, "Idle");
        // Recovered: the other's combo is over.
        if (FighterController* other = opponent.get()) other->comboHits_ = 0;
      }
      break;
    case FighterState::Throwing:
      if (grabHolding_) {
        if (--grabLeft_ <= 0) FinishThrow();
      } else if (stateFrame_ == grabStartUpFrames) {
        TryGrab();
      } else if (stateFrame_ >= grabStartUpFrames + grabRecoveryFrames) {
        Enter(FighterState::Idle, "Idle");
      }
      break;
    case FighterState::Held: {
      FighterController* thrower = opponent.get();
      if (!thrower || !thrower->grabHolding_)
        Enter(FighterState::Idle, "Idle");
      else if (commands.grab)
        EscapeThrow();
      break;
    }
    case FighterState::Sidestepping: {
      const int moving = stateFrame_ - sidestepStartUpFrames;
      if (moving >= 1 && moving <= sidestepMoveFrames) {
        // Straight into the screen's depth or out of it, whichever way the line runs, so that
        // the line never turns far from the camera's view across it.
        Move(0, sidestepDistance / static_cast<float>(sidestepMoveFrames) * static_cast<float>(sidestepDirection_));
      }
      if (stateFrame_ >= sidestepFrames()) Enter(FighterState::Idle, "Idle");
      break;
    }
    case FighterState::KnockedOut: {
      // The body falls away from the one it faced; it slides in from an end
      // of the stage until it lies wholly inside.
      if (heading_.y == 0) {
        const float behind = -static_cast<float>(facing);
        const float over = behind * x() - (stageHalfWidth - knockDownLength);
        if (over > 0) Push(-behind * std::min(over, 0.08f));
        break;
      }
      // Fallen across the stage: kept inside its ends and its depth alike.
      const glm::vec2 body = -heading_;
      const float overX = std::fabs(body.x) * knockDownLength + (body.x > 0 ? x() : -x()) - stageHalfWidth;
      const float overZ = std::fabs(body.y) * knockDownLength + (body.y > 0 ? z() : -z()) - stageHalfDepth;
      Move(overX > 0 ? (body.x > 0 ? -1.f : 1.f) * std::min(overX, 0.08f) : 0.f,
           overZ > 0 ? (body.y > 0 ? -1.f : 1.f) * std::min(overZ, 0.08f) : 0.f);
      break;
    }
  }
  if (bufferedAttack_ != ButtonPress::None && ++bufferAge_ > inputBufferFrames) bufferedAttack_ = ButtonPress::None;
  seenAt_.reset();
  seenState_.reset();
}

bool FighterController::InFrameworkFight() const { return framework_ && framework_->fightRunning; }

std::int64_t FighterController::EffectClock() const {
  return InFrameworkFight() ? framework_->currentFightFrame() : ownSteps_;
}

void FighterController::FixedUpdate() {
  if (InFrameworkFight()) return;  // the framework keeps its spawned objects inactive after their frame
  ++ownSteps_;
  const std::int64_t now = EffectClock();
  for (auto& e : effects_)
    if (engine::GameObject* o = e.object.get(); o && now > e.shownUntil && o->activeSelf()) o->SetActive(false);
}

namespace {

void Restart(const std::vector<engine::Ref<render::ParticleSystem>>& particles) {
  // As if new: its particles as they start after being made.
  for (auto& ps : particles)
    if (render::ParticleSystem* p = ps.get()) {
      p->Clear();
      if (p->playOnAwake)
        p->Play();
      else
        p->Stop();
    }
}

// The framework's name for an effect of a fighter: its template and whether
// it follows a body part, the same on every peer.
std::uint32_t EffectKind(const engine::ObjectTemplate& effect, bool follows) {
  StateHash h;
  h.Text(effect.name);
  h.Bool(follows);
  return h.value;
}

}  // namespace

FighterController::PooledEffect& FighterController::CacheOf(engine::GameObject& object,
                                                            const engine::ObjectTemplate& effect, bool follows) {
  PooledEffect* remake = nullptr;
  for (auto& e : effects_) {
    if (e.object.get() == &object) return e;
    if (!e.object && !remake) remake = &e;  // removed with the fight's objects
  }
  if (!remake) remake = &effects_.emplace_back();
  remake->templateName = effect.name;
  remake->follows = follows;
  remake->object = object;
  remake->particles.clear();
  for (auto* p : object.GetComponentsInChildren<render::ParticleSystem>(true)) remake->particles.emplace_back(p);
  return *remake;
}

FighterController::PooledEffect* FighterController::TakeEffect(const engine::ObjectTemplate& effect, bool follows,
                                                               std::int64_t now) {
  if (InFrameworkFight()) {
    // The framework pools them by key and puts them back after a rollback.
    const auto spawn =
        framework_->SpawnFightObject(effect, {engine::Ref<engine::Component>(*this), EffectKind(effect, follows)});
    if (!spawn.object) return nullptr;
    // The same spawn as in frames a rollback took back goes on as it was; placed and aimed again below.
    PooledEffect& e = CacheOf(*spawn.object, effect, follows);
    if (spawn.reused) Restart(e.particles);
    return &e;
  }
  // Effects are told apart by their template's name and whether they follow a
  // body part, so that an attached effect never serves one that must stay put.
  for (auto& e : effects_) {
    if (e.follows != follows || e.templateName != effect.name) continue;
    engine::GameObject* o = e.object.get();
    if (!o || now <= e.shownUntil) continue;  // gone, or still showing for an earlier hit
    o->SetActive(true);
    Restart(e.particles);
    return &e;
  }
  engine::Transform* parent = framework_ ? &framework_->fightRoot().transform() : nullptr;
  return &CacheOf(scene().Instantiate(effect, parent), effect, follows);
}

void FighterController::SpawnEffects(const MoveDefinition& move) {
  const std::int64_t now = EffectClock();
  const double step = engine().time().fixedDeltaTime();
  for (const auto& effect : move.particleEffects) {
    if (!effect.particleEffect) continue;
    engine::Transform* part = hitBoxes_ ? hitBoxes_->GetTransform(effect.bodyPart) : nullptr;
    if (!part) part = &transform();
    const bool follows = effect.followBodyPart && attachStickyParticle;
    PooledEffect* slot = TakeEffect(effect.particleEffect, follows, now);
    if (!slot || !slot->object) continue;  // no room for it: the hit goes on without the effect
    engine::GameObject& spawned = *slot->object;
    const glm::vec3 offset{-static_cast<float>(facing) * effect.positionOffset.x, effect.positionOffset.y,
                           effect.positionOffset.z};
    spawned.transform().SetPosition(part->position());
    spawned.transform().SetLocalPosition(spawned.transform().localPosition() + offset);
    if (follows) attachStickyParticle(spawned, *part, offset);
    // Its duration in whole simulation steps, at least one.
    const auto frames = step > 0 ? static_cast<std::int64_t>(std::ceil(effect.duration / step - 1e-9)) : 1;
    slot->shownUntil = now + std::max<std::int64_t>(frames, 1);
    if (InFrameworkFight()) framework_->SetDestructionFrame(spawned, slot->shownUntil);
  }
}

std::optional<FighterController::Strike> FighterController::FindStrike() const {
  if (moveLanded_ || hitStop_ > 0 || !InActiveFrames() || !move_) return std::nullopt;
  const FighterController* other = opponent.get();
  if (!other || other->state_ == FighterState::KnockedOut || !other->hitBoxes_) return std::nullopt;
  const MoveDefinition& move = *currentMove();
  const glm::vec3 origin = transform().position();
  const float f = static_cast<float>(facing);
  const glm::vec3 o = move.hitOffset;
  // Straight ahead along the heading; the offset's z lies across it, towards the screen's depth as on the line.
  const glm::vec3 strike = heading_.y == 0 ? origin + glm::vec3(f * o.x, o.y, o.z)
                                           : origin + glm::vec3(heading_.x * o.x - f * heading_.y * o.z, o.y,
                                                                heading_.y * o.x + f * heading_.x * o.z);
  const auto struck = other->hitBoxes_->FindStruck(strike, move.hitRadius);
  if (!struck) return std::nullopt;
  return Strike{*move_, *struck};
}

float FighterController::LandStrike(const Strike& strike, bool healNow) {
  FighterController* other = opponent.get();
  if (!other || !moveSet_ || strike.move >= moveSet_->moves().size()) return 0;
  moveLanded_ = true;
  // By reference: the hit reads what it needs of the move before any hook runs.
  return other->ApplyHit(*this, moveSet_->moves()[strike.move], strike.hitBox, healNow);
}

void FighterController::ResolveAttack() {
  if (const auto strike = FindStrike()) LandStrike(*strike, true);
}

void FighterController::ResolveAttacks(FighterController& a, FighterController& b) {
  // Both strikes are found before either lands, so that two blows in the
  // same step trade, whichever side is stepped first.
  const auto fromA = a.FindStrike();
  const auto fromB = b.FindStrike();
  if (!fromA || !fromB || a.rules == FightRules::BeforeSidesteps) {
    if (fromA) a.LandStrike(*fromA, true);
    if (fromB) b.LandStrike(*fromB, true);
    return;
  }
  // A trade: both blows land before either attacker heals, so that the
  // first side's heal is not lost to its full life while the second's
  // counts; one knocked out by the trade earns nothing.
  const float healA = a.LandStrike(*fromA, false);
  const float healB = b.LandStrike(*fromB, false);
  if (a.life > 0) a.SetLife(a.life + healA);
  if (b.life > 0) b.SetLife(b.life + healB);
}

HitResult FighterController::TakeHit(FighterController& attacker, const MoveDefinition& move, std::size_t hitBox) {
  ApplyHit(attacker, move, hitBox, true);
  return lastHit_;
}

float FighterController::ApplyHit(FighterController& attacker, const MoveDefinition& move, std::size_t hitBox,
                                  bool healNow) {
  // All of the move the hit needs, read before the first hook (a weapon
  // changing hands, a clothing piece torn) can change the attacker's move
  // list, so that the move is never read after it may be gone.
  const int damagePoints = move.damagePoints();
  const auto points = static_cast<float>(damagePoints);
  const float damage = move.damage;
  const int blockStun = BlockStunFor(move);
  const int cleanHitStop = HitStopFor(move, HitResult::Clean);
  const int guardHitStop = HitStopFor(move, HitResult::Blocked);  // blocked and parried alike
  const int stun = 10 + 4 * static_cast<int>(move.strengthLevel);
  if (hitBoxes_) hitBoxes_->SetCurrentHitBox(hitBox);
  FacingTest();
  const glm::vec2 away = AwayFrom(attacker);

  ++hitsTaken_;
  lastHitCounter_ = false;
  if (state_ == FighterState::Blocking) {
    if (stateFrame_ <= parryFrames) {
      lastHit_ = HitResult::Parried;
      attacker.move_.reset();
      attacker.stunFrames_ = parryStunFrames;
      attacker.Enter(FighterState::HitStun, "Parried");
      Enter(FighterState::Idle, "Idle");
    } else {
      lastHit_ = HitResult::Blocked;
      Move(away.x * pushBack * points * 0.5f, away.y * pushBack * points * 0.5f);
      // Block-stun, and no parry out of it.
      stateFrame_ = std::max(stateFrame_, parryFrames + 1);
      guardFrames_ = stateFrame_ + blockStun;
    }
    hitStop_ = attacker.hitStop_ = guardHitStop;
    return 0;
  }

  // A clean hit: life off (more for a counter hit, one that lands during this
  // fighter's own start-up), then the attacker heals by a share of what this
  // hit actually took, then the clothing pieces are offered the hit in turn.
  lastHit_ = HitResult::Clean;
  lastHitCounter_ = InStartUp();
  // A hit on a fighter still reeling from the last one carries the combo on.
  attacker.comboHits_ = state_ == FighterState::HitStun ? attacker.comboHits_ + 1 : 1;
  hitStop_ = attacker.hitStop_ = cleanHitStop;
  const float before = life;
  SetLife(life - (lastHitCounter_ ? damage * counterHitDamage : damage));
  const float taken = before - life;
  const float heal = healShare * taken;
  if (healNow) attacker.SetLife(attacker.life + heal);
  const BodyPartFlags bodyPart = hitBoxes_ ? hitBoxes_->hitBodyPart() : BodyPartFlags::none;
  for (auto& piece : pieces_)
    if (piece && piece->DamageClothing(bodyPart, damagePoints)) break;

  move_.reset();
  walkFramesLeft_ = 0;
  Move(away.x * pushBack * points, away.y * pushBack * points);
  if (life <= 0) {
    Enter(FighterState::KnockedOut, "KnockedOut");
  } else {
    stunFrames_ = stun;
    Enter(FighterState::HitStun, "HitStun");
  }
  return healNow ? 0 : heal;
}

void FighterController::TryGrab() {
  FighterController* other = opponent.get();
  // The other as this step began: whichever side steps first, a throw meets what the other was doing.
  const FighterState was = other ? seenState_.value_or(other->state_) : FighterState::Idle;
  const bool open =
      other && (was == FighterState::Idle || was == FighterState::Walking || was == FighterState::Blocking);
  const float distance = other && seenAt_ ? glm::length(*seenAt_ - glm::vec2(x(), z()))
                         : other          ? DistanceTo(*other)
                                          : 0;
  if (!other || !open || distance > grabRange) {
    ++whiffs_;  // nothing within reach: the throw's recovery follows
    return;
  }
  grabHolding_ = true;
  grabLeft_ = grabEscapeFrames;
  other->move_.reset();
  other->walkFramesLeft_ = 0;
  other->bufferedAttack_ = ButtonPress::None;
  other->Enter(FighterState::Held, "Held");
}

void FighterController::EscapeThrow() {
  // Broken: both step apart, no harm done; it shows and sounds as a guard.
  FighterController* thrower = opponent.get();
  if (!thrower) return;
  thrower->grabHolding_ = false;
  thrower->Enter(FighterState::Idle, "Idle");
  Enter(FighterState::Idle, "Idle");
  ++hitsTaken_;
  lastHit_ = HitResult::Blocked;
  lastHitCounter_ = false;
  const glm::vec2 away = AwayFrom(*thrower);
  Move(away.x * 0.3f, away.y * 0.3f);
  thrower->Move(-away.x * 0.3f, -away.y * 0.3f);
  hitStop_ = thrower->hitStop_ = 4;
}

void FighterController::FinishThrow() {
  grabHolding_ = false;
  FighterController* other = opponent.get();
  Enter(FighterState::Idle, "Idle");
  if (!other || other->state_ != FighterState::Held) return;
  if (grabSwap_) {
    // Thrown over: the two change places, and turn (and change hands) at their next facing test.
    const glm::vec2 mine{x(), z()}, theirs{other->x(), other->z()};
    Move(theirs.x - mine.x, theirs.y - mine.y);
    other->Move(mine.x - theirs.x, mine.y - theirs.y);
  }
  const glm::vec2 away = other->AwayFrom(*this);
  ++other->hitsTaken_;
  other->lastHit_ = HitResult::Clean;
  other->lastHitCounter_ = false;
  comboHits_ = 1;
  other->SetLife(other->life - throwDamage);
  other->Move(away.x * 0.4f, away.y * 0.4f);
  if (other->life <= 0) {
    other->Enter(FighterState::KnockedOut, "KnockedOut");
  } else {
    other->stunFrames_ = 30;
    other->Enter(FighterState::HitStun, "HitStun");
  }
  hitStop_ = other->hitStop_ = 8;
}

std::string DescribeSidestep(const FighterController& f) {
  // Its frames: still on the line, moving off it, then recovering off it.
  return "Sidestep  |  Sidestep key  |  no damage  |  " + std::to_string(f.sidestepStartUpFrames) + " / " +
         std::to_string(f.sidestepMoveFrames) + " / " + std::to_string(f.sidestepRecoveryFrames) +
         " frames  |  off the line";
}

void FighterController::SetComputerLevel(CpuLevel level) {
  cpuLevel = level;
  computer_.level = level;
}

void FighterController::ResetForMatch(float newX) {
  if (auto* m = moveSet_.get(); m && m->currentStance() != 0) m->ChangeStance(0);
  for (std::size_t i = 0; i < pieces_.size() && i < initialClothing_.size(); ++i)
    if (ClothingPiece* piece = pieces_[i].get(); piece && !(piece->SaveClothing() == initialClothing_[i]))
      piece->RestoreClothing(initialClothing_[i]);
  hitsTaken_ = whiffs_ = 0;
  stunFrames_ = walkDirection_ = 0;
  moveLanded_ = false;
  computer_.Seed(computerSeed);
  if (auto* boxes = hitBoxes_.get()) boxes->SetCurrentHitBox(std::nullopt);
  ResetForRound(newX);
  // The idle animation from its first frame, as a fight starts it (going idle when idle already goes on with it).
  if (auto* a = animator_.get()) a->Restore("Idle", 0, a->IsMirrored());
}

void FighterController::ResetForRound(float newX) {
  glm::vec3 p = transform().localPosition();
  p.x = newX;
  p.z = 0;  // back on the line
  transform().SetLocalPosition(p);
  move_.reset();
  walkFramesLeft_ = 0;
  lastHit_ = HitResult::None;
  lastHitCounter_ = false;
  grabHolding_ = grabSwap_ = false;
  grabLeft_ = 0;
  hitStop_ = 0;
  bufferedAttack_ = ButtonPress::None;
  bufferAge_ = 0;
  comboHits_ = 0;
  guardFrames_ = 0;
  Enter(FighterState::Idle, "Idle");
  computer_.NewRound();
  SetLife(maxLife());
  FacingTest();
  // A round starts on the line, facing along it, wherever the other still stands until its own reset.
  heading_ = {static_cast<float>(facing), 0};
  TurnRoot();
}

void FighterController::Inspect(engine::Inspector& in) const {
  in("life", life);
  in("facing", facing);
  in("side", side);
  in("character", definition);
  in("state", state_);
  const MoveDefinition* m = currentMove();
  in("currentMove", m ? m->moveName : std::string("none"));
  in("lastHitTaken", lastHit_);
  in("counterHit", lastHitCounter_);
  in("hitStopFrames", hitStop_);
  in("comboHits", comboHits_);
  in("hitsTaken", hitsTaken_);
  in("whiffs", whiffs_);
  in("input", input);
  in("cpuLevel", std::string(EnumName(cpuLevel)));
  in("x", x());
  in("z", z());
  in("heading", heading_);
  in("sidestep", sidestepDirection_);
  // The hand that holds the weapon, for automation: the weapon's own path changes with it.
  std::string hand = "none";
  if (const FighterWeapon* w = weapon_.get()) {
    const engine::Transform* holder = w->transform().parent();
    const FighterHitBoxes* h = hitBoxes_.get();
    if (holder && h && holder == h->weaponAnchorLeft.get()) hand = "left";
    if (holder && h && holder == h->weaponAnchorRight.get()) hand = "right";
  }
  in("weaponHand", hand);
  in("weaponShown", weapon_ && weapon_->gameObject().activeSelf());
}

ComputerStyle StyleOf(CpuLevel level) {
  switch (level) {
    case CpuLevel::Easy:
      return {.reactionFrames = 24,
              .reactionJitter = 12,
              .guardPercent = 10,
              .mistakePercent = 45,
              .attackPauseFrames = 100,
              .throwPercent = 5};
    case CpuLevel::Normal: return {.sidestepPercent = 15};
    case CpuLevel::Hard:
      return {.reactionFrames = 2,
              .reactionJitter = 2,
              .guardPercent = 92,
              .mistakePercent = 3,
              .attackPauseFrames = 12,
              .throwPercent = 50,
              .sidestepPercent = 12};
  }
  return {};
}

void ComputerOpponent::NewRound() {
  cooldown_ = think_ = attacksSeen_ = 0;
  opponentWasAttacking_ = false;
  seenAttackIn_ = -1;
}

int ComputerOpponent::Roll(int below) {
  // xorshift32: small, exact on every machine, and its whole state is one number.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  return below > 0 ? static_cast<int>(random_ % static_cast<std::uint32_t>(below)) : 0;
}

FighterCommands ComputerOpponent::Decide(const FighterController& self, const FighterController& opponent) {
  const ComputerStyle style = StyleOf(level);
  FighterCommands c;
  if (cooldown_ > 0) --cooldown_;
  if (think_ > 0) --think_;
  // An attack the other starts is seen only after the reaction time; by
  // then it may be too late to guard it.
  const bool attacking = opponent.state() == FighterState::Attacking;
  if (attacking && !opponentWasAttacking_) {
    ++attacksSeen_;
    seenAttackIn_ = style.reactionFrames + Roll(style.reactionJitter + 1);
  }
  if (!attacking) seenAttackIn_ = -1;
  opponentWasAttacking_ = attacking;
  if (seenAttackIn_ > 0) --seenAttackIn_;
  // -1 nothing seen, above 0 not yet seen, 0 seen, -2 seen and answered.
  const bool seen = attacking && (seenAttackIn_ == 0 || seenAttackIn_ == -2);
  if (self.state() == FighterState::Blocking) {
    // A guard against what it sees coming is held while that lasts.
    if (seen && level != CpuLevel::Easy) c.block = true;
    return c;
  }
  if (self.state() == FighterState::Held) {
    // A throw is escaped by one's own, when it is seen in time.
    if (self.stateFrame() == style.reactionFrames && Roll(100) < style.guardPercent) c.grab = true;
    return c;
  }
  if (self.state() != FighterState::Idle && self.state() != FighterState::Walking) return c;
  if (opponent.state() == FighterState::KnockedOut) return c;

  const float dx = opponent.x() - self.x();
  const float distance = self.DistanceTo(opponent);
  const int towards = dx > 0 ? 1 : -1;
  // The rules before sidesteps: the computer never stepped off the line, and drew no numbers for it.
  const bool sidesteps = rules != FightRules::BeforeSidesteps && style.sidestepPercent > 0;
  const bool threat = opponent.InStartUp() || opponent.InActiveFrames();
  // Close enough for its own quick move to land, from that move's reach.
  const MoveSet* moves = self.moveSet();
  const MoveDefinition* quick = moves ? moves->FindMove(ButtonPress::Button1) : nullptr;
  const float reach = quick ? quick->hitOffset.x + quick->hitRadius * 0.5f : 1.1f;
  const float dz = opponent.z() - self.z();
  if (rules != FightRules::BeforeSidesteps && distance > reach && std::fabs(dx) < reach &&
      std::fabs(dz) > self.sidestepDistance * 0.6f && opponent.state() != FighterState::Sidestepping && Roll(3) == 0) {
    // Beside the other but too deep or too shallow to reach it: back towards its line, not past it,
    // and not always at once, so that two computers do not keep changing depths in step.
    c.sidestep = true;
    c.block = dz < 0;
    return c;
  }
  if (seenAttackIn_ == 0 && threat && distance < 1.7f) {
    // Seen in time, or nearly: guard it, or not, once per attack.
    seenAttackIn_ = -2;
    // Out of the way of it, into the screen or out of it, when there is time
    // to be off the line before it strikes; a quick blow is guarded.
    const MoveDefinition* coming = opponent.currentMove();
    const int framesToStrike = coming ? coming->startUpFrames - opponent.stateFrame() : 0;
    if (sidesteps && framesToStrike > self.sidestepStartUpFrames + 1 && Roll(100) < style.sidestepPercent) {
      c.sidestep = true;
      c.block = Roll(2) == 0;
      return c;
    }
    if (Roll(100) < style.guardPercent) {
      c.block = true;
      return c;
    }
  }
  if (seen && !threat && distance <= reach + 0.1f && Roll(100) >= style.mistakePercent) {
    // The other's move is spent: its recovery is the moment to hit back.
    c.attack = ButtonPress::Button1;
    cooldown_ = style.attackPauseFrames / 2;
    return c;
  }
  if (think_ > 0) {
    // Between looks it goes on as it was: closing in when out of reach,
    // unless it sees the other's attack out there.
    if (distance > reach && !seen) c.walk = towards;
    return c;
  }
  think_ = style.reactionFrames / 2 + Roll(style.reactionJitter + 1);
  if (Roll(100) < style.mistakePercent) {
    // A mistake: an attack out of reach, a step back, or a moment of doing nothing.
    switch (Roll(3)) {
      case 0:
        if (cooldown_ == 0) {
          c.attack = Roll(2) == 0 ? ButtonPress::Button1 : ButtonPress::Button2;
          cooldown_ = style.attackPauseFrames;
        }
        break;
      case 1: c.walk = -towards; break;
      default: break;
    }
    return c;
  }
  if (distance > reach) {
    // Sometimes it steps round the other on the way in, rather than straight at it.
    if (sidesteps && distance < reach + 1.2f && Roll(100) < style.sidestepPercent / 3) {
      c.sidestep = true;
      c.block = Roll(2) == 0;
      return c;
    }
    c.walk = towards;
    return c;
  }
  // A guard is no answer to a throw.
  if (opponent.state() == FighterState::Blocking && distance <= self.grabRange && Roll(100) < style.throwPercent) {
    c.grab = true;
    return c;
  }
  if (cooldown_ == 0) {
    // Mostly the quick first move, sometimes the stronger second.
    c.attack = Roll(100) < 65 ? ButtonPress::Button1 : ButtonPress::Button2;
    cooldown_ = style.attackPauseFrames / 2 + Roll(style.attackPauseFrames / 2 + 1);
  }
  return c;
}

}  // namespace framework
