#pragma once
// The saved replays, reached from the main menu: newest first, each with its
// date, its two fighters, the winner, the score in rounds and the length, all
// read from the file without playing it. Choosing one watches it in the main
// scene with every stored hash checked and the watching player's controls
// (pause, a frame at a time, half or double speed); when it ends this screen
// says who won, or why it could not be played.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/fight/FightContent.h"
#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/FrameworkScreen.h"
#include "framework/fight/Replay.h"
#include "ui/UI.h"

namespace content {

// One file of the replays folder as the list shows it.
struct SavedReplay {
  std::filesystem::path file;
  std::string date;  // "2026-12-30 05:36", when it was saved
  std::string
      fighters;  // "Vela vs Mirou", "Training: Vela vs Mirou", or "cannot be played"; filled by DescribeSavedReplay
  std::string winner;  // "Vela won", "Draw", "Unfinished", "Training", or empty when the file does not say
  std::string score;   // rounds won, "2 - 1", or empty when the file does not say
  std::string length;  // "1:05", or "under 1 s" for a fight left at once
  bool playable = false;
  bool underASecond = false;
  bool training = false;  // a training session: no rounds, no winner
};
// The folder's replays, newest first, with their dates.
std::vector<SavedReplay> ListSavedReplays(const std::filesystem::path& folder);
// Reads the file for its fighters, winner, score and length (it plays nothing).
void DescribeSavedReplay(SavedReplay& entry, std::string_view version);

class ReplaysScreen : public framework::FrameworkScreen {
 public:
  static constexpr const char* kEmptyText = "No saved replays yet";
  static constexpr const char* kRefusedText = "This replay cannot be played: ";
  static constexpr const char* kStoppedText = "The replay stopped: ";
  static constexpr const char* kOverText = "Replay finished: ";
  static constexpr const char* kLeftText = "You left the replay";

  // One button per line, top first, each with its label; set by the builder.
  std::vector<engine::Ref<ui::Button>> rows;
  std::vector<engine::Ref<ui::Text>> rowTexts;
  // Each line's winner, score and length, beside its label.
  std::vector<engine::Ref<ui::Text>> rowWinners, rowScores, rowLengths;
  engine::Ref<ui::Text> messageText;
  // Shown while there are older or newer replays than the lines show.
  engine::Ref<ui::Button> olderButton, newerButton;

  void OnShow() override;
  void DoFixedUpdate() override;
  // Reads the folder again and fills the lines from the newest on.
  void Refresh();
  // The next lines of older replays, or back to newer ones.
  void ShowOlder();
  void ShowNewer();
  // Watches the replay of that line.
  void Watch(std::size_t row);
  void ShowMessage(const std::string& text);
  void BackToMainMenu();
  // Every saved replay, newest first.
  const std::vector<SavedReplay>& replays() const { return replays_; }
  std::size_t firstShown() const { return first_; }
  void Inspect(engine::Inspector& in) const override;

 private:
  void FillRows();
  std::vector<SavedReplay> replays_;
  std::size_t first_ = 0;  // the replay on the top line
};

// Watches a replay in the main scene: when it is over (played out or stopped
// at a differing hash) the last frame stays a moment, then the fight goes and
// the replays screen says how it ended. Left through the battle screen's
// Quit, it is back at the replays too.
// The watching player's controls: Space (or the pause button) pauses and
// resumes, N (or the step button) plays one frame while paused, 1, 2 and 3
// (or the speed buttons) play at half, normal and double speed.
class ReplayWatch : public engine::Component {
 public:
  static constexpr const char* kMarkText = "Replay";
  engine::Ref<ReplayPlayback> playback;
  engine::Ref<framework::FightFramework> flow;
  engine::Ref<ui::Text> pauseLabel, speedText;
  double lingerSeconds = 2;
  // Once the watching ends, before the replays screen says how: the result
  // (none when the player left first) and the frames played.
  std::function<void(const std::optional<ReplayResult>&, std::size_t framesPlayed)> onFinished;

  void SetPaused(bool paused);
  bool paused() const { return paused_; }
  // Plays one frame; only while paused.
  void StepFrame();
  // 0.5, 1 or 2 frames of the replay per fixed step.
  void SetSpeed(double speed);
  double speed() const { return speed_; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void FixedUpdate() override;
  void Update() override;

 private:
  void Finish(const std::optional<std::string>& message);
  void ShowState();
  std::optional<double> endedAt_;
  bool paused_ = false;
  double speed_ = 1;
  double owed_ = 0;  // frames owed at a speed below one
};

// The controls' objects under `holder`: the "Replay" mark, pauseButton,
// stepButton, halfSpeedButton, normalSpeedButton, doubleSpeedButton and
// speedText; wired to the watch.
void BuildReplayControls(engine::Scene& scene, engine::GameObject& holder, ReplayWatch& watch);

// Watches `replay` on `flow` (its battle screen shown) with the controls
// above, on an object "ReplayWatch" of the flow's scene; null, with the
// reason in `refused`, when this game cannot play it.
ReplayWatch* WatchReplayOn(framework::FightFramework& flow, const framework::Replay& replay, ReplayResult& refused);

// The replays screen with its lines and buttons, as the main menu shows it.
framework::FrameworkScreen& BuildReplaysScreen(engine::Scene& scene);

// Watches one replay in a new active scene of `engine`, just as the replays
// screen does (the same controls, the same end on that screen), for a replay
// file opened directly: the scene has no main menu, so going back to it
// calls `leave` instead.
ReplayWatch* WatchReplayInNewScene(engine::Engine& engine, const framework::Replay& replay, ReplayResult& refused,
                                   std::function<void()> leave);

}  // namespace content
