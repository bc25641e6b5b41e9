#pragma once
// A mode of play laid over the fight (training): it sees both sides' commands
// before each step and may change them, looks at the fighters after it, and
// keeps a fixed-size state of its own that the round saves, restores and
// hashes with the rest of the fight.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/Component.h"
#include "framework/fight/FighterController.h"
#include "framework/fight/Replay.h"

namespace framework {

// What the hook keeps between steps, as the round's snapshot holds it.
struct HookState {
  static constexpr std::size_t kBytes = 6144;
  std::array<std::byte, kBytes> bytes{};
  friend bool operator==(const HookState&, const HookState&) = default;
};

class FightStepHook : public engine::Component {
 public:
  // Before both fighters step: `action` is the mode's own command of this
  // step (0: none), as the replay records it beside side 2's commands.
  virtual void BeforeStep(std::uint8_t action, FighterCommands& side1, FighterCommands& side2) = 0;
  virtual void AfterStep() = 0;
  // The mode's command for the next step, taken once (0: none).
  virtual std::uint8_t TakeAction() { return 0; }
  // False: a knock-out does not end the round (the hook stands the fighter up again).
  virtual bool RoundsEnd() const { return true; }
  virtual void SaveHook(HookState& out) const = 0;
  virtual void RestoreHook(const HookState& in) = 0;
  // What the mode begins the replay's first frame with, so that the replay
  // lays it over the fight again as it was (none: a mode without a replay form).
  virtual std::optional<ReplayTraining> ReplayStart() const { return std::nullopt; }
};

}  // namespace framework
