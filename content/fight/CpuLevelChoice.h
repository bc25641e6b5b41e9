#pragma once
// The choice of the computer's level before a fight against it: three
// buttons (Easy, Normal, Hard), the arrow keys left and right, and a line
// saying which one is chosen. The choice becomes the match rules' cpuLevel
// (and the player's preference, in the window) for the fights that follow.
#include <array>

#include "engine/Ref.h"
#include "engine/Scene.h"
#include "framework/fight/MatchRules.h"
#include "ui/UI.h"

namespace content {

class CpuLevelChoice : public ui::Element {
 public:
  std::array<engine::Ref<ui::Button>, 3> buttons;  // Easy, Normal, Hard
  engine::Ref<ui::Text> levelText;
  bool arrowKeys = true;  // left and right choose too (off where they choose something else)
  framework::CpuLevel level() const { return level_; }
  void Choose(framework::CpuLevel level);
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override;
  void Update() override;

 private:
  void Show();
  framework::CpuLevel level_ = framework::CpuLevel::Normal;
};

// "cpuLevelChoice" under `parent`, with its buttons cpuEasyButton,
// cpuNormalButton, cpuHardButton and its cpuLevelText.
CpuLevelChoice& AddCpuLevelChoice(engine::Scene& scene, engine::Transform& parent, glm::vec2 at);

}  // namespace content
