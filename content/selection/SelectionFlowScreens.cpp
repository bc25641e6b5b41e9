#include "content/selection/SelectionFlowScreens.h"

#include "engine/Inspector.h"
#include "engine/Log.h"
#ifdef FG_SELECTION_WITH_FIGHT
#include "content/fight/FightContent.h"
#endif

namespace content {

void StartSelectedFight(framework::FightFramework& fw, const std::string& stage) {
  fw.log().Info("Fight: " + framework::DisplayName(fw.config.player1) + " against " +
                framework::DisplayName(fw.config.player2) + " on " + stage);
  if (fw.HasScreen(framework::ScreenId::Battle)) fw.ShowScreen(framework::ScreenId::Battle);
#ifdef FG_SELECTION_WITH_FIGHT
  BeginFight(fw);
#else
  fw.StartFight();
#endif
}

// ---- Main menu ----

void SelectionMainMenuScreen::OnShow() {
  FrameworkScreen::OnShow();
  const engine::Ref<SelectionMainMenuScreen> self(*this);
  if (auto* b = startButton.get())
    b->onClick.Subscribe([self] {
      if (self) self->fightFramework().ShowScreen(framework::ScreenId::CharacterSelection);
    });
}

void SelectionMainMenuScreen::DoFixedUpdate() { DefaultNavigationSystem(moveCursorSound, selectSound, cancelSound, {}); }

// ---- Stage selection ----

void StageSelectionScreen::OnShow() {
  FrameworkScreen::OnShow();
  const engine::Ref<StageSelectionScreen> self(*this);
  if (auto* b = startFightButton.get())
    b->onClick.Subscribe([self] {
      if (self) self->StartFight();
    });
  ShowStage();
}

void StageSelectionScreen::ShowStage() {
  if (auto* t = stageNameText.get(); t && !stages.empty()) t->text = stages[static_cast<std::size_t>(stageIndex)];
}

void StageSelectionScreen::DoFixedUpdate() {
  if (closing || stages.empty()) return;
  auto& fw = fightFramework();
  const int count = static_cast<int>(stages.size());
  const int step = fw.ButtonDown("left") || fw.ButtonDown("up") ? -1 : fw.ButtonDown("right") || fw.ButtonDown("down") ? 1 : 0;
  if (step) {
    stageIndex = ((stageIndex + step) % count + count) % count;
    fw.PlaySound(moveCursorSound);
    ShowStage();
  }
  if (fw.ButtonDown("return") || fw.ButtonDown("z")) {
    fw.PlaySound(selectSound);
    StartFight();
  } else if (fw.ButtonDown("escape") || fw.ButtonDown("x")) {
    closing = true;
    fw.PlaySound(cancelSound);
    fw.ShowScreen(framework::ScreenId::CharacterSelection);
  }
}

void StageSelectionScreen::StartFight() {
  if (closing || stages.empty()) return;
  closing = true;
  StartSelectedFight(fightFramework(), stages[static_cast<std::size_t>(stageIndex)]);
}

void StageSelectionScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("stageIndex", stageIndex);
  in("stage", stages.empty() ? std::string("none") : stages[static_cast<std::size_t>(stageIndex)]);
  in("closing", closing);
}

// ---- Story opening ----

void StoryOpeningScreen::OnShow() {
  FrameworkScreen::OnShow();
  auto& fw = fightFramework();
  if (auto* t = storyText.get()) t->text = framework::DisplayName(fw.config.player1) + " sets out.";
  const engine::Ref<StoryOpeningScreen> self(*this);
  fw.DelaySynchronizedAction([self] {
    if (self) self->StartFight();
  }, framework::Fix64::FromDouble(openingSeconds));
}

void StoryOpeningScreen::DoFixedUpdate() {
  auto& fw = fightFramework();
  if (fw.ButtonDown("return") || fw.ButtonDown("z")) StartFight();
}

void StoryOpeningScreen::StartFight() {
  if (closing) return;
  closing = true;
  StartSelectedFight(fightFramework(), stage);
}

void StoryOpeningScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("closing", closing);
}

}  // namespace content
