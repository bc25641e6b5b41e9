#pragma once
// One fighter of a running fight: life, facing, the move it performs, the
// hits it lands and takes, and every hook point at which it calls the game's
// appearance components. The round (FightRound) steps both fighters once per
// simulation step; nothing here reads the wall clock or draws random numbers.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "framework/FighterDefinition.h"
#include "framework/StateHash.h"
#include "framework/fight/AppearanceHooks.h"
#include "framework/fight/MatchRules.h"
#include "framework/fight/MoveDefinition.h"

namespace engine {
class InputMapping;
}
namespace render {
class ParticleSystem;
}

namespace framework {

class FightFramework;
class FighterAnimator;
class FighterHitBoxes;
class MoveSet;

// Throwing: reaching for a throw, then holding the other; Held: in the other's throw;
// Sidestepping: stepping off the line between the fighters.
enum class FighterState {
  Idle = 0,
  Walking = 1,
  Attacking = 2,
  Blocking = 3,
  HitStun = 4,
  KnockedOut = 5,
  Throwing = 6,
  Held = 7,
  Sidestepping = 8
};
std::string_view EnumName(FighterState state);

// Who drives a fighter: the keyboard's side-1 keys, the script's side-2 keys,
// the computer opponent, nothing, or a network game's lockstep frames (the
// round hands the fighter both sides' buttons once per lockstep frame).
enum class FighterInput { Keyboard = 0, Script = 1, Computer = 2, None = 3, Network = 4 };
std::string_view EnumName(FighterInput input);

enum class HitResult { None = 0, Clean = 1, Blocked = 2, Parried = 3 };
std::string_view EnumName(HitResult result);

// What a fighter is told to do in one simulation step.
struct FighterCommands {
  int walk = 0;  // -1 towards -x, 1 towards +x
  ButtonPress attack = ButtonPress::None;
  bool block = false;
  bool nextStance = false;
  bool grab = false;  // the throw: the first two attack buttons together
  // A step off the line: into the screen, or out of it (towards the camera) with the guard key held.
  bool sidestep = false;
  friend bool operator==(const FighterCommands&, const FighterCommands&) = default;
};

// One line of a move list, from the move's own definition: name, button,
// damage, start-up / active / recovery frames and its advantage on block.
std::string DescribeMove(const MoveDefinition& move);

// The commands a player's keys give in this simulation step: side 1's keys
// (the arrow keys, z x c v and space) or, with `scriptKeys`, side 2's (j l,
// a s d f and h).
FighterCommands ReadPlayerKeys(const FightFramework& framework, const engine::InputMapping& mapping, bool scriptKeys);

// The sidestep's line in a move list, from the fighter's own frames.
std::string DescribeSidestep(const class FighterController& fighter);

// Which rules a fight is played by: a replay keeps the rules of its fight.
// BeforeSidesteps is the fight before anyone could step off the line: the
// computer never sidesteps, and a trade of blows lands side 1's first.
enum class FightRules : std::int32_t { BeforeSidesteps = 3, Sidesteps = 4 };
inline constexpr FightRules kCurrentRules = FightRules::Sidesteps;

struct FighterSnapshot;

// How a level of the computer opponent plays: how late it sees what the
// other does, how often it guards an attack it has seen, how often it makes
// a mistake (an attack out of reach, a step the wrong way, a pause), and how
// long it waits between its own attacks.
struct ComputerStyle {
  int reactionFrames = 7;
  int reactionJitter = 5;
  int guardPercent = 60;
  int mistakePercent = 12;
  int attackPauseFrames = 26;
  int throwPercent = 25;    // of the looks at a guarding fighter within reach of a throw
  int sidestepPercent = 0;  // of the attacks it sees in time, stepped aside from instead of guarded
};
ComputerStyle StyleOf(CpuLevel level);

// The computer opponent: reads the fight's state as a player would, after
// its reaction time; walks into reach, attacks, guards what it saw coming
// and makes mistakes, all drawn from its own seeded random numbers, which
// are part of the fight's saved state. Deterministic.
class ComputerOpponent {
 public:
  CpuLevel level = CpuLevel::Normal;
  FightRules rules = kCurrentRules;
  FighterCommands Decide(const class FighterController& self, const FighterController& opponent);
  // A new round: the plan starts over, the random numbers go on.
  void NewRound();
  void Seed(std::uint32_t seed) { random_ = seed ? seed : 0x9E3779B9u; }
  void HashState(StateHash& hash) const;
  void Save(FighterSnapshot& out) const;
  void Restore(const FighterSnapshot& in);

 private:
  int Roll(int below);  // 0 to below - 1
  int cooldown_ = 0;    // steps before its next attack
  int think_ = 0;       // steps before it looks again
  int attacksSeen_ = 0;
  bool opponentWasAttacking_ = false;
  int seenAttackIn_ = -1;  // steps until the attack it is about to see reaches it (-1: none)
  std::uint32_t random_ = 0x9E3779B9u;
};

// Everything of one fighter that a later simulation step reads, in fixed
// size, so that a ring of saved frames never allocates.
struct FighterSnapshot {
  static constexpr std::size_t kAnimationNameSize = 40;
  float life = 0;
  std::int32_t facing = 1;
  glm::vec3 position{0};
  // The way the fighter faces in the x/z plane, and the sidestep under way (1 into the screen, -1 out, 0 none).
  glm::vec2 heading{1, 0};
  std::int32_t sidestepDirection = 0;
  std::int32_t state = 0;
  std::int32_t stateFrame = 0, stunFrames = 0, walkFramesLeft = 0, walkDirection = 0;
  std::int32_t move = -1;  // -1: none
  bool moveLanded = false;
  std::int32_t lastHit = 0;
  std::int32_t stance = -1;
  std::int32_t hitBox = -1;
  std::array<char, kAnimationNameSize> animation{};
  std::int32_t animationFrame = 0;
  bool mirror = false;
  std::int32_t computerCooldown = 0, computerPattern = 0, computerAttacksSeen = 0;
  bool computerOpponentWasAttacking = false;
  std::int32_t computerSeenAttackIn = -1;
  std::uint32_t computerRandom = 0;
  std::int64_t ownSteps = 0;
  std::int32_t hitStop = 0, bufferedAttack = 0, bufferAge = 0, comboHits = 0, guardFrames = 0;
  bool lastHitCounter = false;
  std::int32_t hitsTaken = 0, whiffs = 0;
  bool grabHolding = false, grabSwap = false;
  std::int32_t grabLeft = 0;
  // The clothing pieces in hierarchy order; a fighter wears at most kMaxClothing.
  static constexpr std::size_t kMaxClothing = 12;
  std::int32_t clothingCount = 0;
  std::array<ClothingState, kMaxClothing> clothing{};
  friend bool operator==(const FighterSnapshot&, const FighterSnapshot&) = default;
};

class FighterController : public engine::Component {
 public:
  // Set by whoever spawns the fighter, before it wakes.
  int side = 1;
  FighterDefinitionPtr definition;
  FighterInput input = FighterInput::None;
  engine::Ref<FighterController> opponent;
  AttachStickyParticle attachStickyParticle;
  // When the computer drives it: its level and the seed of its random numbers.
  CpuLevel cpuLevel = CpuLevel::Normal;
  std::uint32_t computerSeed = 1;
  // Another level for a fighter already prepared.
  void SetComputerLevel(CpuLevel level);

  // Settings of the fighter's template.
  float walkSpeed = 2.5f;          // metres per second
  int stepFrames = 8;              // one press of a walk key walks this many steps
  float stageHalfWidth = 4;        // the stage runs from -stageHalfWidth to +stageHalfWidth
  int blockFrames = 20;            // one press of the block key guards this long
  int parryFrames = 3;             // a guard this fresh parries the hit
  int parryStunFrames = 24;        // the parried attacker is stunned this long
  float healShare = 0.25f;         // of the life a clean hit takes, given to the attacker
  float pushBack = 0.12f;          // metres per damage point of a hit
  float bodyHalfWidth = 0.32f;     // two fighters stand at least the sum of theirs apart
  int inputBufferFrames = 6;       // a press this many steps before the fighter can act still comes out
  float counterHitDamage = 1.25f;  // a hit during the other's start-up does this much more
  float knockDownLength = 1.6f;    // a knocked-out body lies this far behind its feet, kept inside the stage
  float stageHalfDepth = 1.5f;     // and from -stageHalfDepth to +stageHalfDepth along z, off the line
  // The sidestep: still on the line for its start-up, then it moves the
  // fighter sidestepDistance into the screen or out of it over its moving
  // frames, then recovers; straight attacks aimed down the line pass it by.
  // After it the fighter turns to face the other again.
  int sidestepStartUpFrames = 2;
  int sidestepMoveFrames = 6;
  int sidestepRecoveryFrames = 10;
  float sidestepDistance = 0.9f;
  int sidestepFrames() const { return sidestepStartUpFrames + sidestepMoveFrames + sidestepRecoveryFrames; }
  // The rules of the fight this fighter plays (the replay's, when one is played back).
  FightRules rules = kCurrentRules;
  // The throw: it reaches this far after its start-up, beats a guard, can be
  // escaped by the held fighter's own throw within the escape window, and
  // thrown while stepping away it puts the thrower on the other's side.
  int grabStartUpFrames = 5;
  int grabRecoveryFrames = 16;
  int grabEscapeFrames = 10;
  float grabRange = 1.1f;
  float throwDamage = 110;

  float life = 0;
  int facing = 1;  // the side sign: 1 faces +x, -1 faces -x
  // The way the fighter faces in the x/z plane, a unit vector (x, z). On the
  // line it is (facing, 0); off it, the fighter turns to the other whenever
  // it is free to (standing, walking, guarding), and keeps the way it faced
  // through a move, a sidestep, a recoil or a throw, so that a move goes
  // where it was aimed.
  glm::vec2 heading() const { return heading_; }
  // The sidestep under way: 1 into the screen, -1 out of it, 0 none.
  int sidestepDirection() const { return sidestepDirection_; }

  float maxLife() const { return definition ? definition->lifePoints : 1000.f; }
  float lifeRatio() const { return maxLife() > 0 ? life / maxLife() : 0; }
  FighterState state() const { return state_; }
  int stateFrame() const { return stateFrame_; }
  const MoveDefinition* currentMove() const;
  bool InActiveFrames() const;
  bool InStartUp() const;
  // A blocked blow still holds the guard up (block-stun).
  bool InBlockStun() const { return state_ == FighterState::Blocking && stateFrame_ < guardFrames_; }
  // A throw that reached the other and holds it now.
  bool HoldsThrow() const { return state_ == FighterState::Throwing && grabHolding_; }
  HitResult lastHitTaken() const { return lastHit_; }
  // Whether the last clean hit taken came during this fighter's own start-up.
  bool lastHitWasCounter() const { return lastHitCounter_; }
  // Both fighters stand frozen this many more steps after a landed or blocked hit.
  int hitStopFrames() const { return hitStop_; }
  // The hits of this fighter's current combo: each one landed while the
  // other was still reeling from the one before; 0 once it recovers.
  int comboHits() const { return comboHits_; }
  // Hits this fighter took (clean, blocked or parried) and attacks it missed
  // with, counted through the fight: presentation follows them, and a
  // rollback that takes one back lowers its count again.
  int hitsTaken() const { return hitsTaken_; }
  int whiffs() const { return whiffs_; }
  // The steps a hit of this move freezes both fighters: longer for stronger moves.
  static int HitStopFor(const MoveDefinition& move, HitResult result);
  // The steps a blocked hit of this move holds the defender's guard up.
  static int BlockStunFor(const MoveDefinition& move);
  // Steps the attacker is free before (+) or after (-) the defender when the
  // move is blocked on its first active frame: what the move list shows.
  static int AdvantageOnBlock(const MoveDefinition& move);
  float x() const;
  float z() const;
  // The distance to another fighter in the x/z plane.
  float DistanceTo(const FighterController& other) const;

  // The round's calls, once per simulation step, in this order for both fighters.
  FighterCommands ReadCommands();
  // Before either fighter steps: where the other stands now is where this
  // fighter sees it through its step (where it turns to, where it aims), so
  // that the side stepped second does not see the first one's step early.
  void BeginStep();
  void SimulationStep(const FighterCommands& commands);
  void ResolveAttack();
  // Both fighters' attacks of a step: two blows that meet in the same step both land.
  static void ResolveAttacks(FighterController& a, FighterController& b);
  // Two bodies closer than their half widths together are pushed apart along
  // the line between them, each by half the overlap; what the stage's edge
  // keeps one from moving the other moves instead. Bodies at the same place
  // part by their facings. Nothing of it is kept: it follows from the two
  // positions alone.
  static void PushApart(FighterController& a, FighterController& b);
  // Back to full life and idle for the next round, at the given place.
  void ResetForRound(float x);
  // As at the fight's start, for a rematch: the round's reset, and the first
  // stance, the clothing whole again and the fight's counts back to nothing.
  void ResetForMatch(float x);

  // Hook points, public so that tests and the round can call them directly.
  void FacingTest();
  void SetLife(float value);
  HitResult TakeHit(FighterController& attacker, const MoveDefinition& move, std::size_t hitBox);

  const std::vector<engine::Ref<ClothingPiece>>& clothingPieces() const { return pieces_; }
  FighterHitBoxes* hitBoxes() const { return hitBoxes_.get(); }
  FighterAnimator* animator() const { return animator_.get(); }
  MoveSet* moveSet() const { return moveSet_.get(); }
  FighterWeapon* weapon() const { return weapon_.get(); }

  // Everything of the fighter a later step depends on: saved and restored
  // exactly (a rollback), and hashed for the peers' comparison.
  void SaveState(FighterSnapshot& out) const;
  void RestoreState(const FighterSnapshot& in);
  void HashState(StateHash& hash) const;
  static void HashSnapshot(StateHash& hash, const FighterSnapshot& s);

  // Readies the fighter at once (what Start does, when it has not run yet).
  void Prepare();

  // The move effects made so far (pooled: an effect whose time is over waits,
  // inactive, for the next hit that spawns the same template). In a fight of
  // the framework they are its spawned objects, saved with the fight's frames.
  std::size_t pooledEffectCount() const { return effects_.size(); }

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Awake() override;
  void Start() override;
  void FixedUpdate() override;

 private:
  struct PooledEffect {
    std::string templateName;
    bool follows = false;
    engine::Ref<engine::GameObject> object;
    std::vector<engine::Ref<render::ParticleSystem>> particles;
    std::int64_t shownUntil = 0;  // on the effect clock, outside a framework's fight
  };
  struct Strike {
    std::size_t move = 0;    // in the move list
    std::size_t hitBox = 0;  // of the opponent
  };
  std::optional<Strike> FindStrike() const;
  // Lands the strike; the heal it earns the attacker is given now or, with
  // `healNow` false, returned for the caller to give.
  float LandStrike(const Strike& strike, bool healNow);
  float ApplyHit(FighterController& attacker, const MoveDefinition& move, std::size_t hitBox, bool healNow);
  bool StartMove(ButtonPress button);
  void SpawnEffects(const MoveDefinition& move);
  // The effect's object for a spawn now: none when the framework has no room for it.
  PooledEffect* TakeEffect(const engine::ObjectTemplate& effect, bool follows, std::int64_t now);
  PooledEffect& CacheOf(engine::GameObject& object, const engine::ObjectTemplate& effect, bool follows);
  bool InFrameworkFight() const;
  std::int64_t EffectClock() const;
  void Enter(FighterState state, std::string_view animation);
  void Push(float dx);
  // Moves by (dx, dz), inside the stage; a zero dz leaves z exactly as it is.
  void Move(float dx, float dz);
  // The unit direction from `other` to this fighter in the x/z plane; on the line, along x alone.
  glm::vec2 AwayFrom(const FighterController& other) const;
  bool FreeToTurn() const;
  void StartSidestep(int direction);
  // The root turned from its side's axis to the heading (what the fighter's model shows).
  void TurnRoot();
  bool SideUsesWeapon() const;

  FightFramework* framework_ = nullptr;
  engine::Ref<FighterHitBoxes> hitBoxes_;
  engine::Ref<FighterAnimator> animator_;
  engine::Ref<MoveSet> moveSet_;
  engine::Ref<FighterWeapon> weapon_;
  std::vector<engine::Ref<ClothingPiece>> pieces_;
  std::vector<ClothingState> initialClothing_;  // as the fight's first step found them
  bool clothingCaptured_ = false;
  std::vector<engine::Ref<LifeSkin>> skins_;
  std::vector<engine::Ref<LifeAura>> auras_;
  std::vector<engine::Ref<CostumeSwap>> costumes_;
  ComputerOpponent computer_;

  FighterState state_ = FighterState::Idle;
  int stateFrame_ = 0;
  int stunFrames_ = 0;
  int walkFramesLeft_ = 0;
  int walkDirection_ = 0;
  std::optional<std::size_t> move_;  // index into the move list while attacking
  bool moveLanded_ = false;
  HitResult lastHit_ = HitResult::None;
  bool lastHitCounter_ = false;
  int hitStop_ = 0;
  ButtonPress bufferedAttack_ = ButtonPress::None;  // a press waiting for the fighter to be free
  int bufferAge_ = 0;
  int comboHits_ = 0;
  int guardFrames_ = 0;  // block-stun: the guard stays up at least until its state frame reaches this
  int hitsTaken_ = 0, whiffs_ = 0;
  glm::vec2 heading_{1, 0};
  int sidestepDirection_ = 0;
  // The other's place and state as this step began, while the round steps it.
  std::optional<glm::vec2> seenAt_;
  std::optional<FighterState> seenState_;
  bool grabHolding_ = false, grabSwap_ = false;
  int grabLeft_ = 0;
  void TryGrab();
  void FinishThrow();
  void EscapeThrow();
  std::vector<PooledEffect> effects_;
  std::int64_t ownSteps_ = 0;  // the effect clock while no fight of a framework runs
  bool prepared_ = false;
};

}  // namespace framework
