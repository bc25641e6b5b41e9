/*
 * Carries a story from the chosen fighter, through one fight after another, to its ending.
 * StoryRun, on the framework's object, holds what has to last from one screen to the next:
 * fighter, rung, last result and the reason for the next opening. OnShow turns that reason into a
 * stage and Show draws it; StartFight sets up the opponent and leaves a StoryMatchWatch in the
 * scene, whose Finish updates the run and opens the screen again. Whoever opens the screen for
 * something other than a new story must set the run's entry before ShowScreen.
 */
#include "content/selection/StoryScreen.h"

#include <limits>

#include "content/UiElements.h"
#include "content/battle/BattleScreen.h"
#include "content/fight/CpuLevelChoice.h"
#include "content/selection/SelectionFlowScreens.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "services/Preferences.h"

namespace content {

namespace {

// The callers take null to mean that this run has no preferences, and then rely on what StoryRun
// keeps in memory.
services::Preferences* PreferencesOf(const engine::Engine& engine) { return engine.Service<services::Preferences>(); }

// Looks a fighter up by characterName and gives the first match, skipping empty places in the
// cast. When nothing matches, the result is null and `index` is left untouched, which is why
// callers start it at -1.
framework::FighterDefinitionPtr CastMember(const framework::FightFramework& fw, const std::string& name, int* index) {
  const auto& cast = fw.config.storyModeCharacters;
  for (std::size_t i = 0; i < cast.size(); ++i)
    if (cast[i] && cast[i]->characterName == name) {
      if (index) *index = static_cast<int>(i);
      return cast[i];
    }
  return nullptr;
}

// Kept for the next visit: in the preferences, else in memory.
void KeepStory(framework::FightFramework& fw, const std::optional<StoryProgress>& progress) {
  StoryRun& run = StoryRunOf(fw);
  // Set even when there are preferences, though SavedStory reads it only when there are none.
  run.kept = progress;
  services::Preferences* preferences = PreferencesOf(fw.engine());
  if (!preferences) return;
  // An empty progress means there is nothing left to continue, so both keys go. A failed write is
  // logged and the story carries on.
  const bool written = progress ? SaveStoryProgress(*preferences, *progress) : ClearStoryProgress(*preferences);
  if (!written)
    fw.log().Warning("The story's progress could not be kept: " + preferences->LastError().value_or("unknown error"));
}

// The fight's round, both fighters and the stage are its own root objects.
void EndStoryFight(framework::FightFramework& fw) {
  if (!fw.fightRunning) return;
  fw.EndFight();
  // StartFight finds the round by searching the scene for its type, so a round left behind here
  // could be watched in place of the next fight's. A name that is not found is passed over.
  for (const char* name : {"Round", "Player1", "Player2", "FightRoot"})
    if (auto* o = fw.scene().Find(name)) fw.scene().Destroy(*o);
}

}  // namespace

std::string_view EnumName(StoryStage stage) {
  switch (stage) {
    case StoryStage::Resume: return "Resume";
    case StoryStage::Opening: return "Opening";
    case StoryStage::Lost: return "Lost";
    case StoryStage::Ending: return "Ending";
  }
  // Reached only by a value outside the enum.
  return "Opening";
}

// ---- The ladder panel ----

void StoryLadderRung::Inspect(engine::Inspector& in) const {
  Image::Inspect(in);
  in("opponent", opponent);
  in("state", state);
}

// Fills the panel's fixed slots from the ladder, slot i showing rung i. Slots past the end of the
// ladder are hidden, and rungs past the last slot are not drawn. With three rungs, current 1 gives
// beaten, current, ahead; current 3 matches no slot and marks all three beaten.
void StoryLadderPanel::Show(const std::vector<StoryRung>& ladder, int current) {
  current_ = current;
  for (std::size_t i = 0; i < rungs.size(); ++i) {
    StoryLadderRung* rung = rungs[i].get();
    if (!rung) continue;
    const bool used = i < ladder.size();
    rung->gameObject().SetActive(used);
    if (!used) continue;
    const int n = static_cast<int>(i);
    rung->opponent = framework::DisplayName(ladder[i].opponent);
    rung->state = n < current ? "beaten" : n == current ? "current" : "ahead";
    rung->color = n < current ? beatenColor : n == current ? currentColor : aheadColor;
    if (ui::Text* t = rung->nameText.get()) {
      t->text = std::to_string(n + 1) + ". " + rung->opponent;
      // Dark letters on the bright colour of the current rung, light ones on the darker others.
      t->color = n == current ? glm::vec4{0.10f, 0.07f, 0.02f, 1} : glm::vec4{0.92f, 0.92f, 0.95f, 1};
    }
    if (ui::Text* t = rung->markText.get()) {
      t->text = n < current ? "beaten" : n == current ? "next" : "";
      t->color = n == current ? glm::vec4{0.10f, 0.07f, 0.02f, 1} : glm::vec4{0.70f, 0.92f, 0.72f, 1};
    }
  }
}

void StoryLadderPanel::Inspect(engine::Inspector& in) const {
  Element::Inspect(in);
  in("current", current_);
  in("rungs", static_cast<std::int64_t>(rungs.size()));
}

// ---- The run ----

void StoryRun::Inspect(engine::Inspector& in) const {
  in("fighter", fighter);
  in("rung", rung);
}

// Adds the run on first use. It sits on the framework's object rather than the screen's, so it is
// still there when the screen is built again after a fight.
StoryRun& StoryRunOf(framework::FightFramework& fw) {
  if (auto* run = fw.gameObject().GetComponent<StoryRun>()) return *run;
  return fw.gameObject().AddComponent<StoryRun>();
}

// With preferences present their answer is final: when they hold no usable story the result is
// empty, and the copy in memory is not tried.
std::optional<StoryProgress> SavedStory(framework::FightFramework& fw) {
  if (const services::Preferences* preferences = PreferencesOf(fw.engine())) {
    std::string warning;
    auto progress = LoadStoryProgress(*preferences, fw.config.storyModeCharacters, &warning);
    if (!warning.empty()) fw.log().Warning("story: " + warning);
    return progress;
  }
  return StoryRunOf(fw).kept;
}

bool OpenSavedStory(framework::FightFramework& fw) {
  // Asked before the run is touched, so a flow without the story screen leaves the run as it was.
  if (!fw.HasScreen(framework::ScreenId::StoryModeIntro)) return false;
  const auto saved = SavedStory(fw);
  if (!saved) return false;
  StoryRun& run = StoryRunOf(fw);
  run.fighter = saved->fighter;
  run.rung = saved->rung;
  // Has to be set before ShowScreen. With FromSelection in its place, OnShow would start a new
  // story for player 1's fighter and overwrite the saved one.
  run.entry = StoryRun::Entry::Saved;
  fw.gameMode = framework::GameMode::StoryMode;
  fw.ShowScreen(framework::ScreenId::StoryModeIntro);
  return true;
}

// ---- The screen ----

std::vector<StoryRung> StoryOpeningScreen::Rungs() const {
  // Built anew from the run's fighter at each call, so it follows a change of fighter at once;
  // empty when the cast does not have that fighter.
  const framework::FightFramework& fw = fightFramework();
  return StoryRungs(fw.config.storyModeCharacters, CastMember(fw, StoryRunOf(fightFramework()).fighter, nullptr));
}

void StoryOpeningScreen::OnShow() {
  FrameworkScreen::OnShow();
  framework::FightFramework& fw = fightFramework();
  StoryRun& run = StoryRunOf(fw);
  const StoryRun::Entry entry = run.entry;
  // The next time the screen opens, it is for the fighter the selection hands over, unless told otherwise.
  run.entry = StoryRun::Entry::FromSelection;
  switch (entry) {
    case StoryRun::Entry::FromSelection:
      // A new story for the fighter just chosen.
      run.fighter = framework::DisplayName(fw.config.player1);
      run.rung = 0;
      run.resultLine.clear();
      if (Rungs().empty()) {
        log().Error("story: " + run.fighter + " is not one of the story's fighters");
      } else {
        // Saved before the first fight, in place of any earlier story, so leaving from this
        // opening already leaves something to continue.
        KeepStory(fw, StoryProgress{run.fighter, 0});
      }
      Show(StoryStage::Opening);
      return;
    case StoryRun::Entry::NextRung: Show(StoryStage::Opening); return;
    case StoryRun::Entry::Lost: Show(StoryStage::Lost); return;
    case StoryRun::Entry::Ending: Show(StoryStage::Ending); return;
    case StoryRun::Entry::Saved: Show(StoryStage::Resume); return;
  }
}

// Draws the whole screen for a stage out of the run, without changing the run. Every text and
// button is set again each time, because Continue moves from Resume to Opening on the same screen
// and nothing of the old stage may stay.
void StoryOpeningScreen::Show(StoryStage stage) {
  stage_ = stage;
  const StoryRun& run = StoryRunOf(fightFramework());
  const auto rungs = Rungs();
  const int count = static_cast<int>(rungs.size());
  // The ending stands one past the last rung: with three rungs it is 3, so the panel shows all as
  // beaten and `next` is null. Other stages are held to 0 to 2. An empty ladder gives 0 with
  // `next` still null, which keeps the Fight button hidden.
  const int rung = stage == StoryStage::Ending ? count : std::min(run.rung, std::max(count - 1, 0));
  if (auto* l = ladder.get()) l->Show(rungs, rung);
  const StoryRung* next = rung < count ? &rungs[static_cast<std::size_t>(rung)] : nullptr;
  const std::string opponent = next ? framework::DisplayName(next->opponent) : std::string();
  if (auto* t = titleText.get())
    t->text = stage == StoryStage::Ending ? std::string(kTitle) + ": " + run.fighter + ", the ending"
                                          : std::string(kTitle) + ": " + run.fighter + ", fight " +
                                                std::to_string(rung + 1) + " of " + std::to_string(count);
  std::string line;
  switch (stage) {
    case StoryStage::Resume:
      line = run.fighter + "'s story waits at fight " + std::to_string(rung + 1) + ", against " + opponent + ".";
      break;
    case StoryStage::Opening:
      // The story's first line comes only before rung 0; later rungs have the opponent's line
      // alone.
      if (next)
        line = (rung == 0 ? StoryStartLine(CastMember(fightFramework(), run.fighter, nullptr)) + " " : "") + next->line;
      break;
    case StoryStage::Lost: line = opponent + " stands in the way still."; break;
    case StoryStage::Ending: break;
  }
  if (auto* t = storyText.get()) {
    t->text = line;
    t->gameObject().SetActive(stage != StoryStage::Ending);
  }
  if (auto* t = resultText.get()) {
    // Before the first fight there is no result to tell, so Opening at rung 0 shows none, while
    // Lost at rung 0 does. Opening at rung 1 shows the win that led there.
    const bool shown =
        stage != StoryStage::Resume && !run.resultLine.empty() && (rung > 0 || stage != StoryStage::Opening);
    t->text = shown ? run.resultLine : std::string();
  }
  if (auto* t = endingText.get()) {
    t->text = stage == StoryStage::Ending ? StoryEndingLine(CastMember(fightFramework(), run.fighter, nullptr)) : "";
    t->gameObject().SetActive(stage == StoryStage::Ending);
  }
  auto show = [](const engine::Ref<ui::Button>& b, bool on) {
    if (ui::Button* button = b.get()) button->gameObject().SetActive(on);
  };
  show(fightButton, stage == StoryStage::Opening && next);
  show(retryButton, stage == StoryStage::Lost);
  show(continueButton, stage == StoryStage::Resume);
  show(newStoryButton, stage == StoryStage::Resume);
  show(mainMenuButton, true);
  // The level can be changed only in the stages from which a fight can be started.
  if (auto* c = cpuLevelChoice.get())
    c->gameObject().SetActive(stage == StoryStage::Opening || stage == StoryStage::Lost);
  if (auto* t = hintText.get())
    t->text = stage == StoryStage::Resume    ? "Return: continue    N: new story    Escape: main menu"
              : stage == StoryStage::Opening ? "Return: fight    Escape: main menu (the story waits)"
              : stage == StoryStage::Lost    ? "Return: retry    Escape: main menu (the story waits)"
                                             : "Return: main menu";
  log().Info("story: " + std::string(EnumName(stage)) + ", " + run.fighter +
             (stage == StoryStage::Ending ? std::string(" beat all ") + std::to_string(count)
                                          : " at fight " + std::to_string(rung + 1) + " of " + std::to_string(count)));
}

// Takes one action per step at most: each confirm returns, so the Return that continues a saved
// story does not also start its fight in the same step.
void StoryOpeningScreen::DoFixedUpdate() {
  if (closing) return;
  auto& fw = fightFramework();
  // Return and Escape only: z and x are side 1's attacks, and a player still
  // pressing them as a fight ends neither skips the next line nor leaves.
  const bool confirm = fw.ButtonDown("return");
  const bool cancel = fw.ButtonDown("escape");
  if (confirm) {
    switch (stage_) {
      case StoryStage::Resume: Continue(); return;
      case StoryStage::Opening:
      case StoryStage::Lost: StartFight(); return;
      case StoryStage::Ending: BackToMainMenu(); return;
    }
  }
  if (stage_ == StoryStage::Resume && fw.ButtonDown("n")) return NewStory();
  if (cancel) BackToMainMenu();
}

// Shared by the Fight and Retry buttons and by Return. `closing` lets the first of them through
// and turns away the rest.
void StoryOpeningScreen::StartFight() {
  if (closing || (stage_ != StoryStage::Opening && stage_ != StoryStage::Lost)) return;
  auto& fw = fightFramework();
  StoryRun& run = StoryRunOf(fw);
  const auto rungs = Rungs();
  // Checks the run's own rung, not the value Show limits for display, before it is used as an
  // index.
  if (run.rung < 0 || run.rung >= static_cast<int>(rungs.size())) return;
  closing = true;
  const StoryRung& rung = rungs[static_cast<std::size_t>(run.rung)];
  int index = -1;
  // The rung holds the opponent but not its place in the cast, which the framework is given as the
  // character index.
  CastMember(fw, framework::DisplayName(rung.opponent), &index);
  fw.SetPlayer(2, rung.opponent);
  fw.SetCharacterIndex(2, index);
  fw.SetCostumeIndex(2, -1);
  log().Info("story: fight " + std::to_string(run.rung + 1) + ", " + run.fighter + " against " +
             framework::DisplayName(rung.opponent));
  StartSelectedFight(fw, rung.stage);
  // Without a running fight there is no match to watch, so no watch is left in the scene.
  if (!fw.fightRunning) return;
  // The story says how the match went; the battle screen's own result would offer a rematch.
  if (auto* battle = dynamic_cast<BattleScreen*>(fw.currentScreen()))
    battle->resultDelaySeconds = std::numeric_limits<double>::infinity();
  // A root object of its own, not a child of this screen, so its life is not tied to the screen's.
  auto& watch = scene().CreateObject("StoryMatch").AddComponent<StoryMatchWatch>();
  watch.flow = fw;
  // If no round is found the reference stays empty, and the watch removes itself at its first
  // Update.
  if (auto* round = scene().FindComponent<framework::FightRound>()) watch.round = *round;
}

// Sets player 1 from the saved name, as the character selection was not visited for this story. It
// then changes stage on the same screen and leaves `closing` false, so that the fight can still be
// started.
void StoryOpeningScreen::Continue() {
  if (closing || stage_ != StoryStage::Resume) return;
  auto& fw = fightFramework();
  const StoryRun& run = StoryRunOf(fw);
  int index = -1;
  const auto player = CastMember(fw, run.fighter, &index);
  if (!player) return;
  fw.SetPlayer(1, player);
  fw.SetCharacterIndex(1, index);
  fw.SetCostumeIndex(1, -1);
  fw.SetUseWeapon(1, false);
  Show(StoryStage::Opening);
}

// Drops the saved story before the selection opens, so backing out of the selection does not bring
// it back. The run's entry needs no change: OnShow has already put it back to FromSelection.
void StoryOpeningScreen::NewStory() {
  if (closing || stage_ != StoryStage::Resume) return;
  closing = true;
  auto& fw = fightFramework();
  KeepStory(fw, std::nullopt);
  log().Info("story: a new story");
  fw.gameMode = framework::GameMode::StoryMode;
  fw.ShowScreen(framework::ScreenId::CharacterSelection);
}

// Leaves the kept progress alone, so a story left before its ending can be continued later.
void StoryOpeningScreen::BackToMainMenu() {
  if (closing) return;
  closing = true;
  fightFramework().ShowScreen(framework::ScreenId::MainMenu);
}

void StoryOpeningScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("stage", std::string(EnumName(stage_)));
  in("closing", closing);
  // Looking adds nothing: the run is there once the screen was shown.
  const StoryRun* run = fightFramework().gameObject().GetComponent<StoryRun>();
  in("fighter", run ? run->fighter : std::string());
  in("rung", run ? run->rung : 0);
}

// ---- After the fight ----

void StoryMatchWatch::Update() {
  framework::FightFramework* fw = flow.get();
  const framework::FightRound* r = round.get();
  // Left through the pause menu: the ladder stays at this rung.
  if (!fw || !r || !fw->fightRunning) {
    // Switched off as well as destroyed, so it does no more work should the removal take effect
    // later.
    gameObject().SetActive(false);
    scene().Destroy(gameObject());
    return;
  }
  if (r->state() != framework::RoundState::FightOver) {
    // The wait starts afresh if the round leaves FightOver before the time is up.
    overAt_.reset();
    return;
  }
  const double now = engine().time().time();
  if (!overAt_) overAt_ = now;
  if (now - *overAt_ >= resultDelaySeconds) Finish(*r);
}

// Turns the result into the run's next state, then takes the fight down and reopens the story
// screen. The order matters: the round is read before EndStoryFight destroys its object, and the
// entry is set before ShowScreen.
void StoryMatchWatch::Finish(const framework::FightRound& r) {
  framework::FightFramework& fw = *flow;
  StoryRun& run = StoryRunOf(fw);
  const std::string opponent = framework::DisplayName(r.fighter2 ? r.fighter2->definition : nullptr);
  const std::string score = std::to_string(r.wins(1)) + " - " + std::to_string(r.wins(2));
  const int winner = r.winner();
  const auto cast = fw.config.storyModeCharacters;
  const int rungs = static_cast<int>(StoryRungs(cast, CastMember(fw, run.fighter, nullptr)).size());
  if (winner == 1) {
    run.resultLine = run.fighter + " beat " + opponent + "  " + score;
    // Counted up before the comparison: on a ladder of three, winning rung 2 gives 3, which is the
    // ending, while winning rung 1 gives 2, the next fight.
    ++run.rung;
    if (run.rung >= rungs) {
      run.entry = StoryRun::Entry::Ending;
      // A finished story is not kept, so the main menu has nothing to continue after the ending.
      KeepStory(fw, std::nullopt);
    } else {
      run.entry = StoryRun::Entry::NextRung;
      KeepStory(fw, StoryProgress{run.fighter, run.rung});
    }
  } else {
    // A draw counts as not won. The rung stays, and nothing is saved, because the kept progress
    // already names this rung.
    run.resultLine = (winner == 2 ? opponent + " wins  " : "A draw with " + opponent + "  ") + score;
    run.entry = StoryRun::Entry::Lost;
  }
  log().Info("story: " + run.resultLine);
  EndStoryFight(fw);
  gameObject().SetActive(false);
  scene().Destroy(gameObject());
  fw.ShowScreen(framework::ScreenId::StoryModeIntro);
}

// ---- The layout ----

void AddStoryScreen(framework::FightFramework& fw) {
  // Registers a builder that lays the screen out with mostly empty texts; Show fills them once the
  // stage is known.
  fw.screens[framework::ScreenId::StoryModeIntro] = {
      "StoryOpeningScreen", [](engine::Scene& s) -> framework::FrameworkScreen& {
        auto& root = s.CreateObject("StoryOpeningScreen");
        auto& screen = root.AddComponent<StoryOpeningScreen>();
        engine::Transform& t = root.transform();
        screen.titleText =
            AddText(s, "titleText", t, StoryOpeningScreen::kTitle, {100, 930}, {1200, 80}, 56, ui::TextAlign::Left);
        screen.resultText = AddText(s, "resultText", t, "", {100, 840}, {1200, 60}, 40, ui::TextAlign::Left);
        screen.resultText->color = {1.0f, 0.84f, 0.40f, 1};
        screen.storyText = AddText(s, "storyText", t, "", {100, 540}, {1200, 260}, 36, ui::TextAlign::Left);
        screen.endingText = AddText(s, "endingText", t, "", {100, 440}, {1200, 360}, 40, ui::TextAlign::Left);
        screen.cpuLevelChoice = AddCpuLevelChoice(s, t, {100, 300});
        // The button actions hold this reference and check it when pressed, so a press after the
        // screen is gone does nothing.
        const engine::Ref<StoryOpeningScreen> self(screen);
        auto button = [&](const char* name, const char* label, float x, auto action) -> ui::Button& {
          return AddButton(s, name, t, label, {x, 120},
                           [self, action] {
                             if (StoryOpeningScreen* sc = self.get()) action(*sc);
                           },
                           {300, 72});
        };
        // Fight, Retry and Continue share one place at x 100, because Show makes only one of them
        // visible in a stage.
        screen.fightButton = button("fightButton", "Fight", 100, [](StoryOpeningScreen& sc) { sc.StartFight(); });
        screen.retryButton = button("retryButton", "Retry", 100, [](StoryOpeningScreen& sc) { sc.StartFight(); });
        screen.continueButton =
            button("continueButton", "Continue", 100, [](StoryOpeningScreen& sc) { sc.Continue(); });
        screen.newStoryButton =
            button("newStoryButton", "New story", 780, [](StoryOpeningScreen& sc) { sc.NewStory(); });
        screen.mainMenuButton =
            button("mainMenuButton", "Main menu", 440, [](StoryOpeningScreen& sc) { sc.BackToMainMenu(); });
        screen.hintText = AddText(s, "hintText", t, "", {100, 50}, {1200, 44}, 26, ui::TextAlign::Left);
        screen.hintText->color = {0.70f, 0.74f, 0.82f, 1};

        // The ladder on the right, climbed from the bottom.
        auto& panel = s.CreateObject("StoryLadder", &t).AddComponent<StoryLadderPanel>();
        panel.position = {1380, 220};
        panel.size = {460, 660};
        AddText(s, "title", panel.transform(), "The ladder", {0, 600}, {460, 56}, 36);
        // Three slots suit a cast of four. A larger cast needs more slots here, or its upper rungs
        // are not drawn.
        for (int i = 0; i < 3; ++i) {
          auto& rung = s.CreateObject("rung" + std::to_string(i), &panel.transform()).AddComponent<StoryLadderRung>();
          // Slots start at 40, 220 and 400, each 150 high, which leaves gaps of 30 and ends at
          // 550, below the title at 600.
          rung.position = {0, 40 + 180.f * static_cast<float>(i)};
          rung.size = {460, 150};
          rung.nameText = AddText(s, "nameText", rung.transform(), "", {20, 60}, {420, 60}, 36, ui::TextAlign::Left);
          rung.markText = AddText(s, "markText", rung.transform(), "", {20, 14}, {420, 40}, 26, ui::TextAlign::Left);
          panel.rungs.emplace_back(rung);
        }
        screen.ladder = panel;
        return screen;
      }};
}

}  // namespace content
