#include "content/selection/SelectionFlowScreens.h"

#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/StateHash.h"
#include "framework/netcode/NetworkGame.h"
#ifdef FG_SELECTION_WITH_FIGHT
#include "content/fight/FightContent.h"
#endif
#ifdef FG_SELECTION_WITH_TRAINING
#include "content/training/TrainingScreen.h"
#endif

namespace content {

void StartSelectedFight(framework::FightFramework& fw, const std::string& stage) {
  std::string line = "Fight: " + framework::DisplayName(fw.config.player1) + " against " +
                     framework::DisplayName(fw.config.player2) + " on " + stage;
  // Both devices of a network game print the same frame: a person comparing
  // the two logs sees that the fight started in step.
  if (const auto* session = framework::FindNetcodeSession(fw.scene()); session && session->running())
    line += " in lockstep frame " + std::to_string(session->currentFrame());
  fw.log().Info(line);
  if (fw.HasScreen(framework::ScreenId::Battle)) fw.ShowScreen(framework::ScreenId::Battle);
#ifdef FG_SELECTION_WITH_FIGHT
  // Versus of two players at one machine: side 2 plays on its own keys (and
  // the second controller). Against the computer side 2 is the computer
  // opponent of story and training; the computer may play both sides, to watch.
  // A network game plays by the default rules on both devices, whatever each player's preferences say.
  const bool network = framework::IsNetworkGame(fw.scene());
#ifdef FG_SELECTION_WITH_TRAINING
  // Training: no timer, no rounds, side 2 the dummy.
  if (!network && fw.gameMode == framework::GameMode::TrainingRoom) {
    if (framework::FightRound* round = BeginTraining(fw)) round->SetReplayStage(stage);
    return;
  }
#endif
  FightOptions options = OptionsFor(network ? framework::MatchRules{} : ChosenRules(fw.engine()));
  if (fw.gameMode == framework::GameMode::VersusMode) {
    using framework::VersusPlayers;
    const VersusPlayers players = network ? VersusPlayers::TwoPlayers : fw.versusPlayers;
    if (players == VersusPlayers::TwoPlayers) options.p2Input = framework::FighterInput::Script;
    if (players == VersusPlayers::ComputerAgainstComputer) options.p1Input = framework::FighterInput::Computer;
  }
  options.stage = stage;
  if (framework::FightRound* round = BeginFight(fw, options)) round->SetReplayStage(stage);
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

void SelectionMainMenuScreen::DoFixedUpdate() {
  DefaultNavigationSystem(moveCursorSound, selectSound, cancelSound, {});
}

// ---- Stage selection ----

void StageSelectionScreen::OnShow() {
  FrameworkScreen::OnShow();
  // Versus of two players has no computer; online there is none either.
  const auto& fw = fightFramework();
  const bool twoPlayers =
      fw.gameMode == framework::GameMode::VersusMode && fw.versusPlayers == framework::VersusPlayers::TwoPlayers;
  if (auto* c = cpuLevelChoice.get()) c->gameObject().SetActive(!NetworkGame() && !twoPlayers);
  const engine::Ref<StageSelectionScreen> self(*this);
  if (auto* b = startFightButton.get())
    b->onClick.Subscribe([self] {
      if (self) self->StartFight();
    });
  if (stages.size() > static_cast<std::size_t>(stage_requests::kLargestStage) + 1) {
    // An index past the largest would arrive on the other device as a confirmation.
    log().Warning("StageSelectionScreen: only the first " + std::to_string(stage_requests::kLargestStage + 1) +
                  " stages can be chosen");
    stages.resize(static_cast<std::size_t>(stage_requests::kLargestStage) + 1);
  }
  requestedStage_ = stageIndex;
  ShowStage();
}

void StageSelectionScreen::ShowStage() {
  if (auto* t = stageNameText.get(); t && !stages.empty()) t->text = stages[static_cast<std::size_t>(stageIndex)];
  if (auto* p = stagePreview.get(); p && !stages.empty()) {
    const std::string name = "stage_" + stages[static_cast<std::size_t>(stageIndex)];
    if (!p->picture || p->picture->name != name) p->picture = render::MakePicture(name, p->size.x, p->size.y);
  }
}

bool StageSelectionScreen::NetworkGame() const {
  const auto* session = framework::FindNetcodeSession(scene());
  return session && session->running();
}

int StageSelectionScreen::LocalSide() const {
  const auto* session = framework::FindNetcodeSession(scene());
  return session ? session->localPlayer() : 0;
}

void StageSelectionScreen::Request(int value) {
  if (auto* session = framework::FindNetcodeSession(scene()))
    session->RequestOption(LocalSide(), static_cast<std::int8_t>(value));
}

void StageSelectionScreen::DoFixedUpdate() {
  if (closing || stages.empty()) return;
  auto& fw = fightFramework();
  const int count = static_cast<int>(stages.size());
  const int step = fw.ButtonDown("left") || fw.ButtonDown("up")      ? -1
                   : fw.ButtonDown("right") || fw.ButtonDown("down") ? 1
                                                                     : 0;
  const bool confirm = fw.ButtonDown("return") || fw.ButtonDown("z");
  const bool cancel = fw.ButtonDown("escape") || fw.ButtonDown("x");
  if (NetworkGame()) {
    // This runs in lockstep frames, but the keys are this device's: they only
    // ask, and what is asked takes effect on both devices in the same frame.
    const int side = LocalSide();
    if (step && side == 1 && !p1Confirmed) {
      requestedStage_ = ((requestedStage_ + step) % count + count) % count;
      Request(requestedStage_);
    }
    if (confirm)
      StartFight();
    else if (cancel && Confirmed(side))
      Request(-stage_requests::kConfirm);
    return;
  }
  if (step) {
    stageIndex = ((stageIndex + step) % count + count) % count;
    fw.PlaySound(moveCursorSound);
    ShowStage();
  }
  if (confirm) {
    fw.PlaySound(selectSound);
    StartFight();
  } else if (cancel) {
    closing = true;
    fw.PlaySound(cancelSound);
    fw.ShowScreen(framework::ScreenId::CharacterSelection);
  }
}

void StageSelectionScreen::SelectOption(int option, int player) {
  if (closing || stages.empty() || (player != 1 && player != 2)) return;
  auto& fw = fightFramework();
  if (option == stage_requests::kConfirm || option == -stage_requests::kConfirm) {
    const bool confirm = option > 0;
    if (Confirmed(player) == confirm) return;
    Confirmed(player) = confirm;
    fw.PlaySound(confirm ? selectSound : cancelSound);
    if (p1Confirmed && p2Confirmed) Begin();
    return;
  }
  // Only the host chooses the stage, and only until it has confirmed it.
  if (player != 1 || p1Confirmed) return;
  if (option < 0 || option >= static_cast<int>(stages.size())) {
    log().Warning("StageSelectionScreen: there is no stage " + std::to_string(option));
    return;
  }
  if (option == stageIndex) return;
  stageIndex = option;
  fw.PlaySound(moveCursorSound);
  ShowStage();
}

void StageSelectionScreen::StartFight() {
  if (closing || stages.empty()) return;
  if (!NetworkGame()) {
    Begin();
    return;
  }
  if (!Confirmed(LocalSide())) Request(stage_requests::kConfirm);
}

void StageSelectionScreen::Begin() {
  closing = true;
  StartSelectedFight(fightFramework(), stages[static_cast<std::size_t>(stageIndex)]);
}

std::uint32_t StageSelectionScreen::StateChecksum() const {
  framework::StateHash h;
  h.Int(stageIndex);
  h.Bool(p1Confirmed);
  h.Bool(p2Confirmed);
  h.Bool(closing);
  return h.value;
}

void StageSelectionScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("stageIndex", stageIndex);
  in("stage", stages.empty() ? std::string("none") : stages[static_cast<std::size_t>(stageIndex)]);
  in("closing", closing);
  in("p1Confirmed", p1Confirmed);
  in("p2Confirmed", p2Confirmed);
}

}  // namespace content
