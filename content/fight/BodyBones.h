#pragma once
// The bones a fighter's body is posed and drawn on, in one order: the body
// mesh's parts, the skinned renderer's bones and the key poses all count
// them so.
#include <cstddef>
#include <iterator>

namespace content {

enum class BodyBone : std::size_t {
  Hips,
  Spine,
  Chest,
  Neck,
  Head,
  LUpper,
  LFore,
  LHand,
  RUpper,
  RFore,
  RHand,
  LThigh,
  LCalf,
  LFoot,
  RThigh,
  RCalf,
  RFoot,
};

// The bones' names in the fighter's skeleton, in the order of BodyBone.
inline constexpr const char* kBodyBones[] = {"Hips",         "Spine",       "Chest",    "Neck",          "Head",
                                             "LeftUpperArm", "LeftForearm", "LeftHand", "RightUpperArm", "RightForearm",
                                             "RightHand",    "LeftThigh",   "LeftCalf", "LeftFoot",      "RightThigh",
                                             "RightCalf",    "RightFoot"};
inline constexpr std::size_t kPoseBones = std::size(kBodyBones);

constexpr std::size_t Index(BodyBone bone) { return static_cast<std::size_t>(bone); }
static_assert(Index(BodyBone::RFoot) + 1 == kPoseBones, "every bone has its name");

}  // namespace content
