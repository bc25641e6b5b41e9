// The pose table: every fight state stands differently, an attack winds up,
// strikes on its active frames and comes back, and a fighter facing -1
// shows the same pose turned round.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <vector>

#include "content/fight/FighterPose.h"

namespace {

using content::PoseInput;
using content::PoseKind;
using framework::FighterState;

// Sums the distance between the hip offsets and, for each bone, one minus the dot product of the
// two rotations, so equal poses give about 0. The absolute value matters because q and -q are the
// same rotation. One bone turned by 60 degrees has a dot product of cos 30, about 0.87, and so
// adds about 0.13.
float Difference(const content::Pose& a, const content::Pose& b) {
  float d = glm::length(a.hipsOffset - b.hipsOffset);
  for (std::size_t i = 0; i < content::kPoseBones; ++i) d += 1 - std::abs(glm::dot(a.rotations[i], b.rotations[i]));
  return d;
}

// Gives each kind the same timing, 21 frames in all, so two attacks at one frame differ only by
// their kind. The frame numbers in the tests below are worked out from these three lengths and
// have to change with them.
PoseInput Attack(PoseKind kind, int frame) {
  PoseInput in;
  in.state = FighterState::Attacking;
  in.attack = kind;
  in.startUpFrames = 6;
  in.activeFrames = 3;
  in.recoveryFrames = 12;
  in.stateFrame = frame;
  return in;
}

TEST(FighterPose, EveryStateAndEveryAttackHasAPoseOfItsOwn) {
  struct Case {
    const char* name;
    PoseInput input;
  };
  std::vector<Case> cases;
  auto state = [](FighterState s, int frame, int stance = 0, bool victorious = false, float x = 0) {
    PoseInput in;
    in.state = s;
    in.stateFrame = frame;
    in.stance = stance;
    in.victorious = victorious;
    in.x = x;
    return in;
  };
  cases.push_back({"guard", state(FighterState::Idle, 30)});
  cases.push_back({"low guard", state(FighterState::Idle, 30, 1)});
  // The walk's stride follows x, so this case stands away from 0.
  cases.push_back({"walking", state(FighterState::Walking, 10, 0, false, 0.2f)});
  cases.push_back({"block", state(FighterState::Blocking, 10)});
  cases.push_back({"hit", state(FighterState::HitStun, 4)});
  cases.push_back({"knocked out", state(FighterState::KnockedOut, 60)});
  cases.push_back({"victory", state(FighterState::Idle, 60, 0, true)});
  // Frame 7 is the first active one, so the attacks are compared at their full strike. A case
  // keeps only the pointer to its name, so the text behind EnumName must be null-terminated and
  // outlive the loops.
  for (PoseKind k :
       {PoseKind::Jab, PoseKind::Straight, PoseKind::Kick, PoseKind::Overhead, PoseKind::Knee, PoseKind::Sweep})
    cases.push_back({content::EnumName(k).data(), Attack(k, 7)});
  // Compares each pair once: 13 cases make 78 pairs.
  for (std::size_t i = 0; i < cases.size(); ++i)
    for (std::size_t j = i + 1; j < cases.size(); ++j)
      EXPECT_GT(Difference(content::PoseOf(cases[i].input), content::PoseOf(cases[j].input)), 0.05f)
          << cases[i].name << " and " << cases[j].name << " look alike";
}

TEST(FighterPose, TheMovesOfTheRosterLookLikeTheirAttacks) {
  struct Case {
    framework::ButtonPress button;
    framework::BodyPartFlags part;
    float height;
    PoseKind expected;
  };
  using framework::BodyPartFlags;
  using framework::ButtonPress;
  // Buttons and heights match the moves built in Fighters.cpp. No single value decides the pose:
  // Button1 gives a jab or a sweep, and the kick and the knee differ only in the body part.
  const Case cases[] = {
      {ButtonPress::Button1, BodyPartFlags::rightHand, 1.45f, PoseKind::Jab},
      {ButtonPress::Button4, BodyPartFlags::rightHand, 1.45f, PoseKind::Straight},
      {ButtonPress::Button3, BodyPartFlags::rightHand, 1.3f, PoseKind::Overhead},
      {ButtonPress::Button2, BodyPartFlags::rightFoot, 1.15f, PoseKind::Kick},
      {ButtonPress::Button1, BodyPartFlags::rightFoot, 0.5f, PoseKind::Sweep},
      {ButtonPress::Button2, BodyPartFlags::rightThigh, 1.15f, PoseKind::Knee},
  };
  for (const Case& c : cases) {
    framework::MoveDefinition m;
    m.button = c.button;
    m.attackBodyPart = c.part;
    m.hitOffset.y = c.height;
    EXPECT_EQ(content::AttackPoseOf(m), c.expected) << content::EnumName(c.expected);
  }
}

TEST(FighterPose, AnAttackWindsUpStrikesThroughItsActiveFramesAndComesBack) {
  // Start-up 6, active 7 to 9, recovery to 21.
  EXPECT_FLOAT_EQ(content::AttackPhase(Attack(PoseKind::Jab, 0)), 0);
  // The wind-up is complete halfway through the 6 start-up frames.
  EXPECT_FLOAT_EQ(content::AttackPhase(Attack(PoseKind::Jab, 3)), 1);
  // The last start-up frame is still on its way from the wind-up to the strike.
  EXPECT_GT(content::AttackPhase(Attack(PoseKind::Jab, 6)), 1.5f);
  EXPECT_LT(content::AttackPhase(Attack(PoseKind::Jab, 6)), 2);
  for (int f : {7, 8, 9}) EXPECT_FLOAT_EQ(content::AttackPhase(Attack(PoseKind::Jab, f)), 2) << f;
  EXPECT_FLOAT_EQ(content::AttackPhase(Attack(PoseKind::Jab, 21)), 3);

  // A default input is idle, upright and at frame 0, which is the plain guard.
  const content::Pose guard = content::PoseOf(PoseInput{});
  const content::Pose strike = content::PoseOf(Attack(PoseKind::Jab, 8));
  EXPECT_LT(Difference(content::PoseOf(Attack(PoseKind::Jab, 0)), guard), 1e-4f) << "starts from the guard";
  EXPECT_LT(Difference(content::PoseOf(Attack(PoseKind::Jab, 21)), guard), 1e-4f) << "ends in the guard";
  EXPECT_GT(Difference(strike, guard), 0.05f);
  EXPECT_LT(Difference(content::PoseOf(Attack(PoseKind::Jab, 7)), strike), 1e-6f) << "held through the active frames";
}

TEST(FighterPose, FacingTheOtherWayShowsThePoseTurnedRound) {
  PoseInput in = Attack(PoseKind::Kick, 8);
  const content::Pose right = content::PoseOf(in);
  in.mirrored = true;
  const content::Pose left = content::PoseOf(in);
  // The kicking thigh swings forwards: towards +x facing 1, towards -x facing -1.
  const glm::vec3 down{0, -1, 0};
  // An index into the rotations, so it depends on the order of kBodyBones.
  constexpr std::size_t kRightThigh = 14;
  // Turning the down vector gives the way the thigh points; an x above 0.5 means more than 30
  // degrees from hanging straight.
  EXPECT_GT((right.rotations[kRightThigh] * down).x, 0.5f);
  EXPECT_LT((left.rotations[kRightThigh] * down).x, -0.5f);
  // Turning round flips only the forward part, so the thigh is raised equally on both sides.
  EXPECT_FLOAT_EQ((right.rotations[kRightThigh] * down).y, (left.rotations[kRightThigh] * down).y);
  EXPECT_FLOAT_EQ(left.hipsOffset.x, -right.hipsOffset.x);

  // A weapon in the left hand: the left arm swings, the right one keeps guard.
  in = Attack(PoseKind::Overhead, 8);
  in.leftStrikes = true;
  const content::Pose swapped = content::PoseOf(in);
  in.leftStrikes = false;
  const content::Pose plain = content::PoseOf(in);
  constexpr std::size_t kLeftUpper = 5, kRightUpper = 8;
  // The arms are compared crosswise: each side must take over the other's rotation unchanged.
  EXPECT_LT(1 - std::abs(glm::dot(swapped.rotations[kLeftUpper], plain.rotations[kRightUpper])), 1e-6f);
  EXPECT_LT(1 - std::abs(glm::dot(swapped.rotations[kRightUpper], plain.rotations[kLeftUpper])), 1e-6f);
}

}  // namespace
