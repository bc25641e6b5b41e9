/*
 * Keeps one chosen computer level and shows it as a text line and three buttons. Start takes the
 * level from the current rules; after that a button click or an arrow key goes through Choose,
 * which writes it to the shared match rules, and to the preferences if that service exists, then
 * redraws through Show.
 */
#include "content/fight/CpuLevelChoice.h"

#include <memory>
#include <string>

#include "content/UiElements.h"
#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Inspector.h"
#include "services/Preferences.h"

namespace content {

namespace {

// Indexed by the level's own number, as kLabels is, so both must keep the order of the enum's
// values.
constexpr framework::CpuLevel kLevels[] = {framework::CpuLevel::Easy, framework::CpuLevel::Normal,
                                           framework::CpuLevel::Hard};
constexpr const char* kLabels[] = {"Easy", "Normal", "Hard"};

}  // namespace

void CpuLevelChoice::Start() {
  level_ = ChosenRules(engine()).cpuLevel;
  Show();
}

void CpuLevelChoice::Choose(framework::CpuLevel level) {
  level_ = level;
  // The rules the next fights are started by.
  auto* rules = engine().Service<framework::MatchRules>();
  if (!rules) {
    engine().SetService(std::make_shared<framework::MatchRules>());
    // Fetched again, since the pointer from the first lookup is still null.
    rules = engine().Service<framework::MatchRules>();
  }
  rules->cpuLevel = level;
  if (auto* preferences = engine().Service<services::Preferences>())
    preferences->SetString("cpuLevel", std::string(framework::EnumName(level)));
  log().Info("The computer plays at " + std::string(framework::EnumName(level)));
  Show();
}

void CpuLevelChoice::Update() {
  if (!arrowKeys) return;
  const engine::InputMapping& input = engine().inputMapping();
  // Read once for both keys: with both pressed on Normal (1), Easy is chosen first, then Hard,
  // which stays.
  const int i = static_cast<int>(level_);
  if (input.GetKeyDown("left") && i > 0) Choose(kLevels[i - 1]);
  if (input.GetKeyDown("right") && i < 2) Choose(kLevels[i + 1]);
}

void CpuLevelChoice::Show() {
  if (auto* t = levelText.get())
    t->text = std::string("Computer: ") + kLabels[static_cast<int>(level_)] + (arrowKeys ? "  (left / right)" : "");
  // The chosen level's button is disabled, the other two stay clickable.
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (auto* b = buttons[i].get()) b->interactable = kLevels[i] != level_;
}

void CpuLevelChoice::Inspect(engine::Inspector& in) const {
  Element::Inspect(in);
  in("level", std::string(framework::EnumName(level_)));
}

CpuLevelChoice& AddCpuLevelChoice(engine::Scene& scene, engine::Transform& parent, glm::vec2 at) {
  auto& choice = scene.CreateObject("cpuLevelChoice", &parent).AddComponent<CpuLevelChoice>();
  choice.position = at;
  choice.size = {780, 140};
  choice.levelText = AddText(scene, "cpuLevelText", choice.transform(), "", {0, 84}, {780, 50}, 32);
  // The click handler looks the element up through this Ref and does nothing if it is null.
  const engine::Ref<CpuLevelChoice> self(choice);
  static constexpr const char* kNames[] = {"cpuEasyButton", "cpuNormalButton", "cpuHardButton"};
  // Left edges at 20, 280 and 540; with 220 wide buttons the last ends at 760, leaving 20 on
  // either side of the 780.
  for (std::size_t i = 0; i < 3; ++i)
    choice.buttons[i] =
        AddButton(scene, kNames[i], choice.transform(), kLabels[i], {20.f + 260.f * static_cast<float>(i), 0},
                  [self, level = kLevels[i]] {
                    if (CpuLevelChoice* c = self.get()) c->Choose(level);
                  },
                  {220, 64});
  return choice;
}

}  // namespace content
