#pragma once
// The saved replays, reached from the main menu: newest first, each with its
// date and its two fighters. Choosing one watches it in the main scene with
// every stored hash checked; a replay that cannot be played, or that stops at
// a differing hash, says why on this screen.
#include <cstddef>
#include <filesystem>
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
  std::string date;      // "2026-12-30 05:36", when it was saved
  std::string fighters;  // "Vela vs Mirou", or "cannot be played"; filled by DescribeSavedReplay
  bool playable = false;
};
// The folder's replays, newest first, with their dates.
std::vector<SavedReplay> ListSavedReplays(const std::filesystem::path& folder);
// Reads the file for its fighters.
void DescribeSavedReplay(SavedReplay& entry, std::string_view version);

class ReplaysScreen : public framework::FrameworkScreen {
 public:
  static constexpr const char* kEmptyText = "No saved replays yet";
  static constexpr const char* kRefusedText = "This replay cannot be played: ";
  static constexpr const char* kStoppedText = "The replay stopped: ";
  static constexpr const char* kOverText = "Replay over: ";
  static constexpr const char* kLeftText = "You left the replay";

  // One button per line, top first, each with its label; set by the builder.
  std::vector<engine::Ref<ui::Button>> rows;
  std::vector<engine::Ref<ui::Text>> rowTexts;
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
class ReplayWatch : public engine::Component {
 public:
  engine::Ref<ReplayPlayback> playback;
  engine::Ref<framework::FightFramework> flow;
  double lingerSeconds = 2;
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;

 private:
  void Finish(const std::optional<std::string>& message);
  std::optional<double> endedAt_;
};

}  // namespace content
