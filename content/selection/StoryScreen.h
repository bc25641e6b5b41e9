#pragma once
// The story: its screen before each fight of the ladder, after a lost one and
// at the end, and the watch that brings a story fight back to it. The screen
// shows the ladder with the rung to fight marked, the opponent's line and the
// computer's level; after a loss it offers Retry (and the main menu), after a
// win the next rung, and after the last win the ending. Coming back to a story
// left half-way, it offers Continue from the rung reached, or a new story.
#include <optional>
#include <string>
#include <vector>

#include "content/selection/StoryLadder.h"
#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/FrameworkScreen.h"
#include "framework/fight/FightRound.h"
#include "ui/UI.h"

namespace content {

// What the story screen shows.
enum class StoryStage {
  Resume = 0,   // a saved story: Continue or New story
  Opening = 1,  // before a rung's fight
  Lost = 2,     // after a lost (or drawn) fight: Retry
  Ending = 3,   // after the last rung was won
};
std::string_view EnumName(StoryStage stage);

// One rung of the ladder panel: its opponent and whether it is beaten, the
// one to fight now, or still ahead.
class StoryLadderRung : public ui::Image {
 public:
  engine::Ref<ui::Text> nameText, markText;
  std::string opponent;
  std::string state;  // "beaten", "current", "ahead"
  void Inspect(engine::Inspector& in) const override;
};

// The ladder: the first rung at the bottom, the last at the top.
class StoryLadderPanel : public ui::Element {
 public:
  std::vector<engine::Ref<StoryLadderRung>> rungs;
  glm::vec4 beatenColor{0.20f, 0.42f, 0.26f, 0.95f}, currentColor{0.85f, 0.62f, 0.12f, 1},
      aheadColor{0.16f, 0.17f, 0.22f, 0.92f};
  // `current` is the rung to fight; the rungs below it are beaten (all of
  // them when it is past the last).
  void Show(const std::vector<StoryRung>& ladder, int current);
  int current() const { return current_; }
  void Inspect(engine::Inspector& in) const override;

 private:
  int current_ = 0;
};

// The story as far as this visit of the game has come, on the framework's
// object: whose ladder, the rung to fight, and what the story screen shows
// when it opens next. The preferences keep the same (StoryLadder.h) for the
// next start of the game.
class StoryRun : public engine::Component {
 public:
  enum class Entry { FromSelection = 0, NextRung = 1, Lost = 2, Ending = 3, Saved = 4 };
  std::string fighter;
  int rung = 0;
  Entry entry = Entry::FromSelection;
  std::string resultLine;  // how the last fight ended
  // The progress kept when there are no preferences (a run with no data folder).
  std::optional<StoryProgress> kept;
  void Inspect(engine::Inspector& in) const override;
};
StoryRun& StoryRunOf(framework::FightFramework& fightFramework);
// The story to continue: from the preferences when there are some, else from this visit.
std::optional<StoryProgress> SavedStory(framework::FightFramework& fightFramework);
// Shows the story screen with Continue when a story was left half-way, and
// says so; false (nothing shown) when there is none.
bool OpenSavedStory(framework::FightFramework& fightFramework);

class StoryOpeningScreen : public framework::FrameworkScreen {
 public:
  static constexpr const char* kTitle = "Story";
  engine::Ref<ui::Text> titleText, storyText, resultText, endingText, hintText;
  engine::Ref<ui::Element> cpuLevelChoice;  // the computer's level
  engine::Ref<StoryLadderPanel> ladder;
  engine::Ref<ui::Button> fightButton, continueButton, newStoryButton, retryButton, mainMenuButton;
  bool closing = false;

  void OnShow() override;
  void DoFixedUpdate() override;
  // The current rung's fight (Retry after a loss is the same fight again).
  void StartFight();
  // The saved story, from its rung.
  void Continue();
  // Gives the saved story up and chooses a fighter for a new one.
  void NewStory();
  void BackToMainMenu();
  StoryStage stage() const { return stage_; }
  void Inspect(engine::Inspector& in) const override;

 private:
  void Show(StoryStage stage);
  std::vector<StoryRung> Rungs() const;
  StoryStage stage_ = StoryStage::Opening;
};

// Brings a story fight back to the story screen once its match is over (the
// battle screen's own result waits meanwhile): a win climbs a rung, the last
// one to the ending; a loss or a draw offers Retry. A fight left through the
// pause menu takes it along, and the ladder stays where it was.
class StoryMatchWatch : public engine::Component {
 public:
  engine::Ref<framework::FightFramework> flow;
  engine::Ref<framework::FightRound> round;
  double resultDelaySeconds = 3.5;  // the knock-out and the victory show first

 protected:
  void Update() override;

 private:
  void Finish(const framework::FightRound& round);
  std::optional<double> overAt_;
};

// Puts the story screen on the framework's flow.
void AddStoryScreen(framework::FightFramework& fightFramework);

}  // namespace content
