#include "content/fight/FighterPose.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "framework/fight/FighterHitBoxes.h"
#include "framework/fight/MoveSet.h"

namespace content {

namespace {

using framework::FighterState;

using enum BodyBone;

// A key pose: Euler angles in degrees (about x, y, z) per bone, and the hips'
// offset. The body faces +x; a turn about +z swings a hanging limb towards +x
// (forwards) and leans the trunk backwards; a turn about +x brings a hanging
// arm towards -z, the camera's side, so that it passes in front of the chest.
struct KeyPose {
  std::array<glm::vec3, kPoseBones> degrees{};
  glm::vec3 hips{0};
};

struct BoneAngle {
  BodyBone bone;
  glm::vec3 degrees;
};

KeyPose Key(std::initializer_list<BoneAngle> angles, glm::vec3 hips = {0, 0, 0}) {
  KeyPose k;
  for (const BoneAngle& a : angles) k.degrees[Index(a.bone)] = a.degrees;
  k.hips = hips;
  return k;
}

glm::vec3 Z(float degrees) { return {0, 0, degrees}; }

struct PoseTable {
  KeyPose guard, lowGuard, walkSwing, block, recoil, knockedOut, victory;
  // The wind-up and the strike of each attack, by PoseKind from Jab on.
  std::array<KeyPose, 6> windUp, strike;
};

const PoseTable& Table() {
  static const PoseTable table = [] {
    PoseTable t;
    // Fists up by the chin, the lead (right) hand ahead, knees soft.
    t.guard = Key({{Spine, Z(-4)},
                   {Head, Z(4)},
                   {LUpper, {28, 0, 35}},
                   {LFore, Z(120)},
                   {RUpper, {18, 0, 40}},
                   {RFore, Z(115)},
                   {LThigh, Z(-6)},
                   {LCalf, Z(-10)},
                   {LFoot, Z(16)},
                   {RThigh, Z(14)},
                   {RCalf, Z(-20)},
                   {RFoot, Z(6)}},
                  {0, -0.015f, 0});
    // Crouched low: hips down, knees bent, trunk forward, hands lower.
    t.lowGuard = Key({{Spine, Z(-14)},
                      {Head, Z(12)},
                      {LUpper, {28, 0, 30}},
                      {LFore, Z(100)},
                      {RUpper, {18, 0, 45}},
                      {RFore, Z(95)},
                      {LThigh, Z(24)},
                      {LCalf, Z(-58)},
                      {LFoot, Z(34)},
                      {RThigh, Z(40)},
                      {RCalf, Z(-62)},
                      {RFoot, Z(22)}},
                     {0, -0.13f, 0});
    // Added to the stance, times the sine of the stride: legs and arms swing opposite.
    t.walkSwing =
        Key({{LThigh, Z(-24)}, {LCalf, Z(-14)}, {RThigh, Z(24)}, {RCalf, Z(14)}, {LUpper, Z(12)}, {RUpper, Z(-12)}});
    // Both forearms up before the face, trunk back.
    t.block = Key({{Spine, Z(6)},
                   {Chest, Z(4)},
                   {Head, Z(-6)},
                   {LUpper, {34, 0, 62}},
                   {LFore, Z(108)},
                   {RUpper, {26, 0, 75}},
                   {RFore, Z(98)},
                   {LThigh, Z(-10)},
                   {LCalf, Z(-16)},
                   {LFoot, Z(26)},
                   {RThigh, Z(12)},
                   {RCalf, Z(-24)},
                   {RFoot, Z(12)}},
                  {0, -0.04f, 0});
    // Thrown back by the blow: trunk and head snap back, arms fly out.
    t.recoil = Key({{Spine, Z(18)},
                    {Chest, Z(12)},
                    {Head, Z(22)},
                    {LUpper, Z(-35)},
                    {LFore, Z(40)},
                    {RUpper, Z(-20)},
                    {RFore, Z(55)},
                    {LThigh, Z(-16)},
                    {LCalf, Z(-8)},
                    {LFoot, Z(24)},
                    {RThigh, Z(8)},
                    {RCalf, Z(-18)},
                    {RFoot, Z(10)}},
                   {-0.08f, -0.03f, 0});
    // Flat on the back, feet towards the opponent, arms spread.
    t.knockedOut = Key({{Hips, Z(84)},
                        {Spine, Z(4)},
                        {Head, Z(-10)},
                        {LUpper, Z(-150)},
                        {LFore, Z(-20)},
                        {RUpper, Z(-110)},
                        {RFore, Z(-30)},
                        {LThigh, Z(-6)},
                        {LCalf, Z(-18)},
                        {LFoot, Z(-60)},
                        {RThigh, Z(10)},
                        {RCalf, Z(-40)},
                        {RFoot, Z(-50)}},
                       {-0.35f, -0.84f, 0});
    // One fist high, the other on the hip.
    t.victory = Key({{Spine, Z(4)},
                     {Head, Z(-8)},
                     {LUpper, Z(-42)},
                     {LFore, Z(115)},
                     {RUpper, Z(168)},
                     {RFore, Z(12)},
                     {LThigh, Z(-8)},
                     {LFoot, Z(8)},
                     {RThigh, Z(8)},
                     {RFoot, Z(-8)}},
                    {0, 0.02f, 0});

    auto& w = t.windUp;
    auto& s = t.strike;
    constexpr std::size_t jab = 0, straight = 1, kick = 2, overhead = 3, knee = 4, sweep = 5;
    // A jab: the lead fist tucks, then shoots straight out at shoulder height.
    w[jab] = Key({{Spine, Z(-2)},
                  {LUpper, {28, 0, 35}},
                  {LFore, Z(120)},
                  {RUpper, {22, 0, 30}},
                  {RFore, Z(135)},
                  {LThigh, Z(-6)},
                  {LCalf, Z(-10)},
                  {LFoot, Z(16)},
                  {RThigh, Z(14)},
                  {RCalf, Z(-20)},
                  {RFoot, Z(6)}});
    s[jab] = Key({{Spine, Z(-10)},
                  {Chest, Z(-4)},
                  {Head, Z(10)},
                  {LUpper, {28, 0, 35}},
                  {LFore, Z(120)},
                  {RUpper, {24, 0, 90}},
                  {RFore, Z(0)},
                  {RHand, Z(0)},
                  {LThigh, Z(-10)},
                  {LCalf, Z(-8)},
                  {LFoot, Z(18)},
                  {RThigh, Z(20)},
                  {RCalf, Z(-22)},
                  {RFoot, Z(2)}},
                 {0.06f, -0.02f, 0});
    // A straight: the whole body winds back, then lunges behind a fully reaching arm.
    w[straight] = Key({{Spine, Z(10)},
                       {Chest, {0, 20, 6}},
                       {Head, Z(-10)},
                       {LUpper, {28, 0, 45}},
                       {LFore, Z(110)},
                       {RUpper, {20, 0, -10}},
                       {RFore, Z(140)},
                       {LThigh, Z(-14)},
                       {LCalf, Z(-20)},
                       {LFoot, Z(26)},
                       {RThigh, Z(10)},
                       {RCalf, Z(-24)},
                       {RFoot, Z(10)}},
                      {-0.06f, -0.04f, 0});
    s[straight] = Key({{Spine, Z(-20)},
                       {Chest, {0, -18, -6}},
                       {Head, Z(24)},
                       {LUpper, {28, 0, 30}},
                       {LFore, Z(125)},
                       {RUpper, {30, 0, 96}},
                       {RFore, Z(-4)},
                       {RHand, Z(-4)},
                       {LThigh, Z(-26)},
                       {LCalf, Z(-4)},
                       {LFoot, Z(30)},
                       {RThigh, Z(38)},
                       {RCalf, Z(-44)},
                       {RFoot, Z(6)}},
                      {0.16f, -0.08f, 0});
    // A kick: the knee chambers high, then the leg snaps out at the body.
    w[kick] = Key({{Spine, Z(10)},
                   {Head, Z(-8)},
                   {LUpper, {28, 0, 30}},
                   {LFore, Z(120)},
                   {RUpper, Z(-20)},
                   {RFore, Z(90)},
                   {LThigh, Z(-8)},
                   {LCalf, Z(-6)},
                   {LFoot, Z(14)},
                   {RThigh, Z(70)},
                   {RCalf, Z(-110)},
                   {RFoot, Z(20)}},
                  {-0.04f, 0.02f, 0});
    s[kick] = Key({{Spine, Z(28)},
                   {Chest, Z(6)},
                   {Head, Z(-26)},
                   {LUpper, {28, 0, 20}},
                   {LFore, Z(110)},
                   {RUpper, Z(-40)},
                   {RFore, Z(60)},
                   {LThigh, Z(-12)},
                   {LCalf, Z(-4)},
                   {LFoot, Z(16)},
                   {RThigh, Z(104)},
                   {RCalf, Z(-4)},
                   {RFoot, Z(-12)}},
                  {-0.10f, 0.03f, 0});
    // An overhead: the arm rises high behind the head and hammers down in front.
    w[overhead] = Key({{Spine, Z(12)},
                       {Chest, Z(6)},
                       {Head, Z(-12)},
                       {LUpper, {28, 0, 40}},
                       {LFore, Z(100)},
                       {RUpper, {20, 0, 200}},
                       {RFore, Z(30)},
                       {LThigh, Z(-8)},
                       {LCalf, Z(-12)},
                       {LFoot, Z(20)},
                       {RThigh, Z(10)},
                       {RCalf, Z(-14)},
                       {RFoot, Z(4)}},
                      {-0.04f, 0.01f, 0});
    s[overhead] = Key({{Spine, Z(-26)},
                       {Chest, Z(-10)},
                       {Head, Z(30)},
                       {LUpper, {28, 0, 20}},
                       {LFore, Z(90)},
                       {RUpper, {30, 0, 78}},
                       {RFore, Z(8)},
                       {RHand, Z(10)},
                       {LThigh, Z(-20)},
                       {LCalf, Z(-20)},
                       {LFoot, Z(40)},
                       {RThigh, Z(40)},
                       {RCalf, Z(-56)},
                       {RFoot, Z(16)}},
                      {0.14f, -0.12f, 0});
    // A rising knee: both hands reach to pull the opponent in, the knee drives up.
    w[knee] = Key({{Spine, Z(-6)},
                   {LUpper, {30, 0, 75}},
                   {LFore, Z(30)},
                   {RUpper, {20, 0, 80}},
                   {RFore, Z(25)},
                   {LThigh, Z(-6)},
                   {LCalf, Z(-10)},
                   {LFoot, Z(16)},
                   {RThigh, Z(34)},
                   {RCalf, Z(-60)},
                   {RFoot, Z(20)}});
    s[knee] = Key({{Spine, Z(8)},
                   {Head, Z(-6)},
                   {LUpper, {30, 0, 55}},
                   {LFore, Z(40)},
                   {RUpper, {20, 0, 60}},
                   {RFore, Z(35)},
                   {LThigh, Z(-8)},
                   {LCalf, Z(-4)},
                   {LFoot, Z(10)},
                   {RThigh, Z(112)},
                   {RCalf, Z(-140)},
                   {RFoot, Z(30)}},
                  {0.06f, 0.06f, 0});
    // A sweep: dropped onto the back leg, the front leg scythes low along the floor.
    w[sweep] = Key({{Spine, Z(-22)},
                    {Head, Z(18)},
                    {LUpper, {28, 0, 20}},
                    {LFore, Z(90)},
                    {RUpper, {18, 0, 30}},
                    {RFore, Z(80)},
                    {LThigh, Z(54)},
                    {LCalf, Z(-110)},
                    {LFoot, Z(56)},
                    {RThigh, Z(30)},
                    {RCalf, Z(-70)},
                    {RFoot, Z(30)}},
                   {-0.04f, -0.26f, 0});
    s[sweep] = Key({{Spine, Z(-30)},
                    {Head, Z(26)},
                    {LUpper, {10, 0, -20}},
                    {LFore, Z(70)},
                    {RUpper, {18, 0, 40}},
                    {RFore, Z(60)},
                    {LThigh, Z(66)},
                    {LCalf, Z(-132)},
                    {LFoot, Z(66)},
                    {RThigh, Z(82)},
                    {RCalf, Z(-6)},
                    {RFoot, Z(-10)}},
                   {-0.02f, -0.38f, 0});
    return t;
  }();
  return table;
}

float Smooth(float t) {
  t = std::clamp(t, 0.f, 1.f);
  return t * t * (3 - 2 * t);
}

KeyPose Mix(const KeyPose& a, const KeyPose& b, float t) {
  KeyPose out;
  for (std::size_t i = 0; i < kPoseBones; ++i) out.degrees[i] = glm::mix(a.degrees[i], b.degrees[i], t);
  out.hips = glm::mix(a.hips, b.hips, t);
  return out;
}

KeyPose Add(const KeyPose& base, const KeyPose& delta, float t) {
  KeyPose out = base;
  for (std::size_t i = 0; i < kPoseBones; ++i) out.degrees[i] += delta.degrees[i] * t;
  out.hips += delta.hips * t;
  return out;
}

// The left limbs take the right limbs' angles and the other way round.
KeyPose SwapSides(const KeyPose& k) {
  KeyPose out = k;
  constexpr std::pair<BodyBone, BodyBone> pairs[] = {{LUpper, RUpper}, {LFore, RFore}, {LHand, RHand},
                                                     {LThigh, RThigh}, {LCalf, RCalf}, {LFoot, RFoot}};
  for (auto [l, r] : pairs) std::swap(out.degrees[Index(l)], out.degrees[Index(r)]);
  return out;
}

std::size_t AttackIndex(PoseKind kind) {
  const int i = static_cast<int>(kind) - static_cast<int>(PoseKind::Jab);
  return static_cast<std::size_t>(std::clamp(i, 0, 5));
}

// How far into the fall or the cheer: frames to the full pose.
constexpr int kFallFrames = 24;
constexpr float kKnockOutSlowdown = 2.5f;
constexpr int kRecoilFrames = 4;
constexpr int kRecoverFrames = 14;
constexpr float kStride = 0.9f;  // metres of ground per walk cycle

KeyPose KeyOf(const PoseInput& in) {
  const PoseTable& t = Table();
  const KeyPose& stance = in.stance == 1 ? t.lowGuard : t.guard;
  switch (in.state) {
    case FighterState::Idle:
      return in.victorious ? Mix(stance, t.victory, Smooth(static_cast<float>(in.stateFrame) / kFallFrames)) : stance;
    case FighterState::Walking: {
      const float phase = 6.2831853f * in.x / kStride;
      // Eases in from the stance over the first frames of the walk.
      const float ease = Smooth(static_cast<float>(in.stateFrame) / 4.f);
      return Add(stance, t.walkSwing, std::sin(phase) * ease);
    }
    case FighterState::Blocking: return Mix(stance, t.block, Smooth(static_cast<float>(in.stateFrame + 1) / 3.f));
    case FighterState::Sidestepping: {
      // One long stride across the line and the feet back together, guard up.
      const float f = std::clamp(static_cast<float>(in.stateFrame) / 14.f, 0.f, 1.f);
      return Add(stance, t.walkSwing, std::sin(3.1415927f * f) * 1.2f);
    }
    case FighterState::Held:
      // In the other's grip: the recoil, held.
      return Mix(stance, t.recoil, Smooth(static_cast<float>(in.stateFrame + 1) / kRecoilFrames));
    case FighterState::HitStun: {
      const float f = static_cast<float>(in.stateFrame);
      const float snap = Smooth((f + 1) / kRecoilFrames);
      const float back = Smooth((f - kRecoilFrames - 2) / kRecoverFrames);
      return Mix(stance, t.recoil, snap * (1 - back));
    }
    case FighterState::KnockedOut: {
      // The last moment of a round plays slowed down: the fall takes kKnockOutSlowdown times as long
      // (drawing only: the fight's state is what it always is).
      const float f = static_cast<float>(in.stateFrame + 1) / (kFallFrames * kKnockOutSlowdown);
      // Thrown back first, then down.
      const KeyPose reel = Mix(stance, t.recoil, Smooth(f * 3));
      return Mix(reel, t.knockedOut, Smooth(f * 1.2f - 0.1f));
    }
    case FighterState::Throwing:  // reaching out as a jab does, and holding there
    case FighterState::Attacking: {
      const std::size_t a = AttackIndex(in.attack);
      const float phase = AttackPhase(in);
      const KeyPose& windUp = t.windUp[a];
      const KeyPose& strike = t.strike[a];
      if (phase <= 1) return Mix(stance, windUp, Smooth(phase));
      if (phase <= 2) return Mix(windUp, strike, Smooth(phase - 1));
      return Mix(strike, stance, Smooth(phase - 2));
    }
  }
  return stance;
}

}  // namespace

std::string_view EnumName(PoseKind kind) {
  static constexpr std::string_view kNames[] = {"Guard",      "LowGuard", "Walk",  "Block",    "Recoil",
                                                "KnockedOut", "Victory",  "Jab",   "Straight", "Kick",
                                                "Overhead",   "Knee",     "Sweep", "Sidestep"};
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : "Guard";
}

PoseKind AttackPoseOf(const framework::MoveDefinition& move) {
  using framework::BodyPartFlags;
  const BodyPartFlags part = move.attackBodyPart;
  const bool foot = part == BodyPartFlags::leftFoot || part == BodyPartFlags::rightFoot ||
                    part == BodyPartFlags::leftCalf || part == BodyPartFlags::rightCalf;
  const bool knee = part == BodyPartFlags::leftThigh || part == BodyPartFlags::rightThigh;
  if (foot) return move.hitOffset.y < 0.8f ? PoseKind::Sweep : PoseKind::Kick;
  if (knee) return PoseKind::Knee;
  switch (move.button) {
    case framework::ButtonPress::Button2:
    case framework::ButtonPress::Button4: return PoseKind::Straight;
    case framework::ButtonPress::Button3: return PoseKind::Overhead;
    default: return PoseKind::Jab;
  }
}

float AttackPhase(const PoseInput& in) {
  const float f = static_cast<float>(in.stateFrame);
  const float s = static_cast<float>(std::max(in.startUpFrames, 0));
  const float a = static_cast<float>(std::max(in.activeFrames, 1));
  const float r = static_cast<float>(std::max(in.recoveryFrames, 1));
  // The wind-up takes the first half of the start-up; the strike arrives
  // on the first active frame and holds through the active frames.
  if (f > s + a) return 2 + std::min((f - s - a) / r, 1.f);
  if (f > s) return 2;
  const float windUp = std::max(std::floor(s / 2), 1.f);
  if (f <= windUp) return f / windUp;
  return 1 + (f - windUp) / (s + 1 - windUp);
}

namespace {

// glm's rotation from Euler angles, without the sines and cosines of the
// angles that are 0 (most bones turn about z alone).
glm::quat FromDegrees(glm::vec3 degrees) {
  glm::vec3 c{1, 1, 1}, s{0, 0, 0};
  for (int i = 0; i < 3; ++i)
    if (degrees[i] != 0) {
      const float half = glm::radians(degrees[i]) * 0.5f;
      c[i] = std::cos(half);
      s[i] = std::sin(half);
    }
  return {c.x * c.y * c.z + s.x * s.y * s.z, s.x * c.y * c.z - c.x * s.y * s.z, c.x * s.y * c.z + s.x * c.y * s.z,
          c.x * c.y * s.z - s.x * s.y * c.z};
}

}  // namespace

Pose PoseOf(const PoseInput& input) {
  KeyPose k = KeyOf(input);
  if (input.leftStrikes && input.state == FighterState::Attacking) k = SwapSides(k);
  Pose out;
  for (std::size_t i = 0; i < kPoseBones; ++i) {
    glm::quat q = FromDegrees(k.degrees[i]);
    // Turned round: the reflection across the body's x axis, which keeps
    // the turns about x and reverses those about y and z.
    if (input.mirrored) q = glm::quat(q.w, q.x, -q.y, -q.z);
    out.rotations[i] = q;
  }
  out.hipsOffset = k.hips;
  if (input.mirrored) out.hipsOffset.x = -out.hipsOffset.x;
  return out;
}

PoseInput PoseInputOf(const framework::FighterController& fighter) {
  PoseInput in;
  in.state = fighter.state();
  in.stateFrame = fighter.stateFrame();
  in.x = fighter.x();
  in.mirrored = fighter.facing == -1;
  if (const framework::MoveSet* moves = fighter.moveSet()) in.stance = std::max(moves->currentStance(), 0);
  if (const framework::MoveDefinition* m = fighter.currentMove()) {
    in.attack = AttackPoseOf(*m);
    in.startUpFrames = m->startUpFrames;
    in.activeFrames = m->activeFrames;
    in.recoveryFrames = m->recoveryFrames;
    // A weapon's own move swings the hand that holds the weapon.
    if (const framework::FighterWeapon* weapon = fighter.weapon(); weapon && weapon->gameObject().activeSelf()) {
      const auto& own = weapon->Moves();
      const bool weaponMove =
          std::any_of(own.begin(), own.end(), [&](const auto& w) { return w.moveName == m->moveName; });
      const framework::FighterHitBoxes* boxes = fighter.hitBoxes();
      const engine::Transform* holder = weapon->transform().parent();
      in.leftStrikes = weaponMove && boxes && holder && holder == boxes->weaponAnchorLeft.get();
    }
  }
  if (fighter.state() == FighterState::Throwing) {
    // The throw reaches as a jab does and holds the reach while it holds the other.
    in.attack = PoseKind::Jab;
    in.startUpFrames = fighter.grabStartUpFrames;
    in.activeFrames = fighter.grabRecoveryFrames;
    in.recoveryFrames = 4;
  }
  const framework::FighterController* other = fighter.opponent.get();
  in.victorious = fighter.state() != FighterState::KnockedOut && other && other->state() == FighterState::KnockedOut;
  if (in.victorious && in.state == FighterState::Idle) {
    // The cheer starts when the opponent goes down, whatever this fighter did last.
    in.stateFrame = std::min(in.stateFrame, other->stateFrame());
  }
  return in;
}

void FighterPose::Apply() {
  if (!fighter_) fighter_ = gameObject().GetComponent<framework::FighterController>();
  const framework::FighterController* f = fighter_.get();
  if (!f) return;
  const PoseInput input = PoseInputOf(*f);
  const Pose pose = PoseOf(input);
  for (std::size_t i = 0; i < kPoseBones; ++i)
    if (engine::Transform* bone = bones[i].get()) bone->SetLocalRotation(pose.rotations[i]);
  if (engine::Transform* hips = bones[Index(Hips)].get()) hips->SetLocalPosition(hipsRest + pose.hipsOffset);
  switch (input.state) {
    case FighterState::Idle:
      shown_ = input.victorious ? PoseKind::Victory : input.stance == 1 ? PoseKind::LowGuard : PoseKind::Guard;
      break;
    case FighterState::Walking: shown_ = PoseKind::Walk; break;
    case FighterState::Blocking: shown_ = PoseKind::Block; break;
    case FighterState::HitStun: shown_ = PoseKind::Recoil; break;
    case FighterState::KnockedOut: shown_ = PoseKind::KnockedOut; break;
    case FighterState::Attacking: shown_ = input.attack; break;
    case FighterState::Throwing: shown_ = PoseKind::Jab; break;
    case FighterState::Held: shown_ = PoseKind::Recoil; break;
    case FighterState::Sidestepping: shown_ = PoseKind::Sidestep; break;
  }
}

void FighterPose::Inspect(engine::Inspector& in) const { in("pose", std::string(EnumName(shown_))); }

}  // namespace content
