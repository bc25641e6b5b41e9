/*
 * Writes a set of body parts as text, testing its bits from the lowest up and joining the names of
 * those set.
 */
#include "framework/fight/BodyPartFlags.h"

#include <array>

namespace framework {

std::string EnumName(BodyPartFlags parts) {
  // Indexed by bit number, so the order must follow the enum's shifts: entry 15 is root, 1u << 15.
  static constexpr std::array<const char*, 25> kNames = {
      "head",      "upperTorso", "lowerTorso", "leftUpperArm", "rightUpperArm", "leftForearm", "rightForearm",
      "leftHand",  "rightHand",  "leftThigh",  "rightThigh",   "leftCalf",      "rightCalf",   "leftFoot",
      "rightFoot", "root",       "custom1",    "custom2",      "custom3",       "custom4",     "custom5",
      "custom6",   "custom7",    "custom8",    "custom9"};
  if (parts == BodyPartFlags::none) return "none";
  // Without this the loop would spell out 25 names and then bit25 to bit31.
  if (parts == BodyPartFlags::all) return "all";
  const auto bits = static_cast<std::uint32_t>(parts);
  std::string out;
  for (std::size_t i = 0; i < 32; ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (!out.empty()) out += '|';
    // Bits past the table still show up: 1u << 26 gives "bit26".
    out += i < kNames.size() ? std::string(kNames[i]) : "bit" + std::to_string(i);
  }
  return out;
}

}  // namespace framework
