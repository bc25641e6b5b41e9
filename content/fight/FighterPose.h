#pragma once
// How a fighter's body stands, moves and strikes: a pose for every fight
// state, blended over the state's frames from a small table of key poses
// (one rotation per bone). The pose is a pure function of what the
// simulation already holds (state and its frame, the move and its phases,
// stance, facing, whether the opponent is down), and the component that applies it
// only writes the drawn bones: hit boxes sit on a rig of their own, so the
// fight plays the same however its fighters are drawn.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cstddef>
#include <string_view>

#include "content/fight/BodyBones.h"
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Transform.h"
#include "framework/fight/FighterController.h"

namespace content {

enum class PoseKind {
  Guard = 0,
  LowGuard = 1,
  Walk = 2,
  Block = 3,
  Recoil = 4,
  KnockedOut = 5,
  Victory = 6,
  Jab = 7,
  Straight = 8,
  Kick = 9,
  Overhead = 10,
  Knee = 11,
  Sweep = 12,
  Sidestep = 13,
};
std::string_view EnumName(PoseKind kind);

// The attack a move looks like, from the body part it strikes with, how
// high it strikes and its button.
PoseKind AttackPoseOf(const framework::MoveDefinition& move);

// Everything the pose depends on.
struct PoseInput {
  framework::FighterState state = framework::FighterState::Idle;
  int stateFrame = 0;
  int stance = 0;  // 0 stands up, 1 the low stance
  PoseKind attack = PoseKind::Jab;
  int startUpFrames = 0, activeFrames = 0, recoveryFrames = 0;
  float x = 0;               // where the fighter stands: the walk's stride follows the ground it covers
  bool victorious = false;   // the opponent is down and this fighter is not
  bool mirrored = false;     // facing -1: the pose turned round
  bool leftStrikes = false;  // the left limbs strike (a weapon held in the left hand)
};

struct Pose {
  std::array<glm::quat, kPoseBones> rotations{};  // local rotation of each bone
  glm::vec3 hipsOffset{0};                        // added to the hips' rest position
};

// The pose of the state, blended between its key poses.
Pose PoseOf(const PoseInput& input);

// The attack's phase at a frame of its move: 0 at the start, 1 at the wind-up,
// 2 for the strike (from the first active frame through the last), back to
// 3 at the end of the recovery; fractions in between.
float AttackPhase(const PoseInput& input);

// What the controller's fight state gives the pose.
PoseInput PoseInputOf(const framework::FighterController& fighter);

// Applies the pose of its fighter (the FighterController on the same object)
// to the drawn bones once per frame, after the frame's simulation steps.
class FighterPose : public engine::Component {
 public:
  // The drawn bones, in the order of kBodyBones (set by whoever builds the fighter).
  std::array<engine::Ref<engine::Transform>, kPoseBones> bones;
  glm::vec3 hipsRest{0, 1, 0};

  void Apply();
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override { Apply(); }

 private:
  engine::Ref<framework::FighterController> fighter_;
  PoseKind shown_ = PoseKind::Guard;
};

}  // namespace content
