#pragma once
// The body parts of a fighter as a 32-bit set. A hit box carries one body
// part; a clothing piece carries a set of them.
#include <cstdint>
#include <string>

namespace framework {

enum class BodyPartFlags : std::uint32_t {
  none = 0,
  head = 1u << 0,
  upperTorso = 1u << 1,
  lowerTorso = 1u << 2,
  leftUpperArm = 1u << 3,
  rightUpperArm = 1u << 4,
  leftForearm = 1u << 5,
  rightForearm = 1u << 6,
  leftHand = 1u << 7,
  rightHand = 1u << 8,
  leftThigh = 1u << 9,
  rightThigh = 1u << 10,
  leftCalf = 1u << 11,
  rightCalf = 1u << 12,
  leftFoot = 1u << 13,
  rightFoot = 1u << 14,
  root = 1u << 15,
  custom1 = 1u << 16,
  custom2 = 1u << 17,
  custom3 = 1u << 18,
  custom4 = 1u << 19,
  custom5 = 1u << 20,
  custom6 = 1u << 21,
  custom7 = 1u << 22,
  custom8 = 1u << 23,
  custom9 = 1u << 24,
  all = 0xFFFFFFFFu,
};

constexpr BodyPartFlags operator|(BodyPartFlags a, BodyPartFlags b) {
  return static_cast<BodyPartFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr BodyPartFlags operator&(BodyPartFlags a, BodyPartFlags b) {
  return static_cast<BodyPartFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr BodyPartFlags& operator|=(BodyPartFlags& a, BodyPartFlags b) { return a = a | b; }
// True when the two sets have at least one body part in common.
constexpr bool SharesBodyPart(BodyPartFlags a, BodyPartFlags b) { return (a & b) != BodyPartFlags::none; }

// "none", "all", or the parts joined by '|' ("upperTorso|leftUpperArm"); for
// the inspector and the log.
std::string EnumName(BodyPartFlags parts);

}  // namespace framework
