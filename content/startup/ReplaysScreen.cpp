/*
 * Lists the saved replays newest first and plays a chosen one as a fight with pause, step and
 * speed controls. The screen reads only the files on its visible lines; Watch loads the chosen one
 * again and passes it to WatchReplayOn, which puts the playback, a ReplayWatch and the controls on
 * one holder object. From then on the watch drives the playback frame by frame, and its Finish
 * ends the fight, removes the holder and brings back the list with a message.
 * WatchReplayInNewScene does the same in a scene of its own, with a callback for leaving.
 */
#include "content/startup/ReplaysScreen.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>

#include "content/UiElements.h"
#include "content/battle/BattleScreen.h"
#include "content/pictures/BattlePictures.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "services/Application.h"
#include "text/Printable.h"

namespace content {

namespace {

// When the file was saved, in milliseconds since 1970: from its name
// ("fight-<milliseconds>-<n>.replay", as the game names them), else from the
// file's own time.
std::int64_t SavedAt(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.starts_with("fight-")) {
    // Skips the six characters of "fight-".
    const char* first = name.data() + 6;
    const char* last = name.data() + name.size();
    std::int64_t ms = 0;
    // The number must have at least one digit and be followed by '-':
    // "fight-1700000000000-2.replay" gives 1700000000000, while "fight-abc.replay" falls through
    // to the file's time. Reading *end is valid even when the digits run to the end of the name,
    // since a std::string ends in a null character.
    if (const auto [end, error] = std::from_chars(first, last, ms); error == std::errc() && end != first && *end == '-')
      return ms;
  }
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(file, ec);
  // A file whose time cannot be read counts as saved in 1970 and so sorts to the end of the list.
  if (ec) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::file_clock::to_sys(written).time_since_epoch())
      .count();
}

// Gives the date in the device's local time zone, to the minute, or "-" when it cannot be
// converted. The text takes 16 characters for a four-digit year, so 32 bytes leave room.
std::string DateText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "-";
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return "-";
  return text;
}

// Shows the Replays screen before setting the text, because its OnShow refreshes the list and
// overwrites the message. When the screen cannot be shown, the message is dropped.
void ShowReplaysMessage(framework::FightFramework& flow, const std::string& message) {
  if (flow.currentScreenId() != framework::ScreenId::Replays && !flow.ShowScreen(framework::ScreenId::Replays)) return;
  if (auto* screen = dynamic_cast<ReplaysScreen*>(flow.currentScreen())) screen->ShowMessage(message);
}

}  // namespace

// Uses the file functions that report errors instead of throwing, so a missing folder gives an
// empty list. The contents are not read here: fighters stays empty until DescribeSavedReplay fills
// it.
std::vector<SavedReplay> ListSavedReplays(const std::filesystem::path& folder) {
  std::vector<std::pair<std::int64_t, std::filesystem::path>> files;
  std::error_code error;
  if (!folder.empty())
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".replay" && it->is_regular_file(error))
        files.emplace_back(SavedAt(it->path()), it->path());
  // Files with the same time are ordered by path, descending, so that the list does not depend on
  // the order in which the folder gives them.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; });
  std::vector<SavedReplay> out;
  for (const auto& [ms, file] : files) {
    SavedReplay entry;
    entry.file = file;
    entry.date = DateText(ms);
    out.push_back(std::move(entry));
  }
  return out;
}

// Leaves fighters non-empty on each path, also for a file that cannot be played. FillRows takes an
// empty fighters to mean "not read yet", so a path that left it empty would have the file read
// again each time the line is filled.
void DescribeSavedReplay(SavedReplay& entry, std::string_view version) {
  const auto loaded = framework::LoadReplayFile(entry.file, version);
  entry.playable = loaded.replay.has_value();
  // Cleared first because the early returns below do not set these fields.
  entry.winner = entry.score = entry.length = std::string();
  entry.underASecond = false;
  entry.training = false;
  if (!loaded.replay) {
    entry.fighters = "cannot be played";
    return;
  }
  const framework::Replay& r = *loaded.replay;
  entry.training = r.training.has_value();
  entry.fighters = (entry.training ? "Training: " : "") + r.sides[0].fighter + " vs " + r.sides[1].fighter;
  // Whole seconds, rounded down: 65 seconds of frames show as "1:05", and anything shorter than
  // one second as "under 1 s".
  const std::size_t seconds = r.frames.size() / framework::Replay::kFramesPerSecond;
  entry.underASecond = seconds == 0;
  entry.length = entry.underASecond ? std::string("under 1 s")
                                    : std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                                          std::to_string(seconds % 60);
  // A session has no rounds to win; files saved before the summary existed say neither.
  if (entry.training) {
    entry.winner = "Training";
    return;
  }
  if (!r.summary) return;
  switch (r.summary->end) {
    case framework::ReplayEnd::Won: entry.winner = ReplaySideName(r, r.summary->winner) + " won"; break;
    case framework::ReplayEnd::Draw: entry.winner = "Draw"; break;
    case framework::ReplayEnd::Left: entry.winner = "Unfinished"; break;
  }
  // The rounds are shown for a draw and an unfinished fight too, not just for a won one.
  entry.score = std::to_string(r.summary->rounds[0]) + " - " + std::to_string(r.summary->rounds[1]);
}

void ReplaysScreen::OnShow() {
  FrameworkScreen::OnShow();
  Refresh();
}

// Goes back to the newest replays and forgets what was read from the files. Without the settings
// service the folder is empty, and so is the list.
void ReplaysScreen::Refresh() {
  const auto* settings = engine().Service<framework::ReplaySettings>();
  replays_ = ListSavedReplays(settings ? settings->folder : std::filesystem::path());
  first_ = 0;
  FillRows();
  ShowMessage(replays_.empty() ? kEmptyText : "");
}

void ReplaysScreen::FillRows() {
  // Only the replays on the lines are read, however many the folder keeps.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ui::Button* row = rows[i].get();
    if (!row) continue;
    const std::size_t n = first_ + i;
    const bool used = n < replays_.size();
    // Each file is described once per Refresh; paging back to it uses the stored texts.
    if (used && replays_[n].fighters.empty()) DescribeSavedReplay(replays_[n], services::Application::Version());
    row->gameObject().SetActive(used);
    // An empty entry blanks the texts of a line that has no replay, so nothing of an earlier page
    // stays in them.
    const SavedReplay none;
    const SavedReplay& entry = used ? replays_[n] : none;
    // The text lists may be shorter than rows, or hold a text that is gone; such a text is
    // skipped.
    auto set = [i](const std::vector<engine::Ref<ui::Text>>& texts, const std::string& text) {
      if (ui::Text* t = i < texts.size() ? texts[i].get() : nullptr) t->text = text;
    };
    set(rowTexts, used ? entry.date + "    " + entry.fighters : std::string());
    set(rowWinners, entry.winner);
    set(rowScores, entry.score);
    set(rowLengths, entry.length);
  }
  // With 23 replays on 10 lines the button shows at first_ = 0 and 10, and is hidden at 20, where
  // 20 + 10 is no longer below 23.
  if (ui::Button* b = olderButton.get()) b->gameObject().SetActive(first_ + rows.size() < replays_.size());
  if (ui::Button* b = newerButton.get()) b->gameObject().SetActive(first_ > 0);
}

void ReplaysScreen::ShowOlder() {
  if (first_ + rows.size() >= replays_.size()) return;
  first_ += rows.size();
  FillRows();
}

void ReplaysScreen::ShowNewer() {
  if (first_ == 0) return;
  // first_ is unsigned; the min keeps it from wrapping round below zero.
  first_ -= std::min(first_, rows.size());
  FillRows();
}

void ReplaysScreen::ShowMessage(const std::string& text) {
  if (ui::Text* t = messageText.get()) t->text = text;
}

// The row is a line on the screen, counted from 0, not an index into replays_; first_ is added to
// get that. The file is loaded again because the list keeps only its texts, not the replay itself.
void ReplaysScreen::Watch(std::size_t row) {
  if (first_ + row >= replays_.size()) return;
  // A copy, since a Refresh while the replay is starting would replace replays_ and leave a
  // reference dangling.
  const SavedReplay entry = replays_[first_ + row];
  // Everything is checked before anything runs.
  const auto loaded = framework::LoadReplayFile(entry.file, services::Application::Version());
  if (!loaded.replay) {
    log().Warning("The replay " + text::Printable(entry.file.string()) + " cannot be played: " + loaded.error);
    ShowMessage(kRefusedText + loaded.error);
    return;
  }
  framework::FightFramework& flow = fightFramework();
  // A fight that is already running is left alone, and nothing is shown.
  if (flow.fightRunning) return;
  ReplayResult refused;
  if (!WatchReplayOn(flow, *loaded.replay, refused)) {
    log().Warning("The replay " + text::Printable(entry.file.string()) + " cannot be played: " + refused.message);
    // Goes through the flow and not through this screen, as another screen may be up by now.
    ShowReplaysMessage(flow, kRefusedText + refused.message);
    return;
  }
  log().Info("Watching the replay " + text::Printable(entry.file.string()));
}

// Returns null when the replay is refused, with the reason left in refused by StartReplayOn. The
// holder is made first because the playback has to sit on an object; on a refusal it is taken away
// again.
ReplayWatch* WatchReplayOn(framework::FightFramework& flow, const framework::Replay& replay, ReplayResult& refused) {
  engine::Scene& scene = flow.scene();
  engine::GameObject& holder = scene.CreateObject("ReplayWatch");
  ReplayPlayback* playback = StartReplayOn(flow, replay, holder, refused);
  if (!playback) {
    holder.SetActive(false);
    scene.Destroy(holder);
    return nullptr;
  }
  auto& watch = holder.AddComponent<ReplayWatch>();
  watch.playback = *playback;
  watch.flow = flow;
  // The watch calls PlayFrame itself. If the playback also advanced on its own, pause, step and
  // speed would not hold.
  playback->autoPlay = false;
  BuildReplayControls(scene, holder, watch);
  return &watch;
}

ReplayWatch* WatchReplayInNewScene(engine::Engine& engine, const framework::Replay& replay, ReplayResult& refused,
                                   std::function<void()> leave) {
  // Everything is checked before anything runs.
  if (const auto no = ReplayRefusal(replay)) {
    refused = *no;
    return nullptr;
  }
  engine::Scene& scene = engine.CreateScene("replay");
  engine::GameObject& canvas = scene.CreateObject("Canvas");
  auto& flow = scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  flow.canvas = canvas.transform();
  flow.config.languages = {EnglishBattlePictures()};
  InstallPictureLooks(engine);
  flow.screens[framework::ScreenId::Battle] = {"Battle", &BuildBattleScreen};
  // Needed although nobody picks a replay here: when the replay is over, ShowReplaysMessage shows
  // its closing text on this screen.
  flow.screens[framework::ScreenId::Replays] = {"Replays", &BuildReplaysScreen};
  // Both the list's Back and the battle screen's Quit ask for the main menu, so this builder is
  // where the scene is left. It ends a fight still running, calls leave if there is one, and
  // returns an empty screen, as the flow expects one from each builder.
  flow.screens[framework::ScreenId::MainMenu] = {
      "ReplayOver", [leave = std::move(leave)](engine::Scene& s) -> framework::FrameworkScreen& {
        // Left through the battle screen's Quit: the watch sees the fight end.
        if (auto* fw = framework::FightFramework::Find(s); fw && fw->fightRunning) fw->EndFight();
        if (leave) leave();
        return s.CreateObject("ReplayOver").AddComponent<framework::FrameworkScreen>();
      }};
  return WatchReplayOn(flow, replay, refused);
}

void ReplaysScreen::BackToMainMenu() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

void ReplaysScreen::DoFixedUpdate() {
  DefaultNavigationSystem(nullptr, nullptr, nullptr, [this] { BackToMainMenu(); });
}

void ReplaysScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("replays", static_cast<std::int64_t>(replays_.size()));
  in("firstShown", static_cast<std::int64_t>(first_));
  in("message", messageText ? messageText->text : std::string());
}

// Checks in a fixed order: first whether the fight was ended from outside, then the keys while the
// replay still runs, and once it has a result the wait of lingerSeconds before Finish.
void ReplayWatch::Update() {
  framework::FightFramework* fw = flow.get();
  if (!fw) return;
  ReplayPlayback* p = playback.get();
  // Left through the battle screen's Quit: the main menu ended the fight.
  if (!fw->fightRunning || !p) return Finish(std::string(ReplaysScreen::kLeftText));
  if (!p->result()) {
    const engine::InputMapping& keys = engine().inputMapping();
    if (keys.GetKeyDown("space")) SetPaused(!paused_);
    if (keys.GetKeyDown("n")) StepFrame();
    if (keys.GetKeyDown("1")) SetSpeed(0.5);
    if (keys.GetKeyDown("2")) SetSpeed(1);
    if (keys.GetKeyDown("3")) SetSpeed(2);
    return;
  }
  const double now = engine().time().time();
  // Set on the first update that sees the result; later updates measure the wait from it.
  if (!endedAt_) endedAt_ = now;
  if (now - *endedAt_ < lingerSeconds) return;
  const ReplayResult& result = *p->result();
  // The hash check's figures are in the log; the player reads how it ended.
  if (result.ok) return Finish(std::string(ReplaysScreen::kOverText) + result.outcome);
  // The place where the replay stopped, as minutes and seconds: 75 seconds of frames read "1:15
  // in".
  const std::size_t at = result.framesPlayed / framework::Replay::kFramesPerSecond;
  Finish(std::string(ReplaysScreen::kStoppedText) + "this game no longer plays it as the fight went (" +
         std::to_string(at / 60) + ":" + (at % 60 < 10 ? "0" : "") + std::to_string(at % 60) + " in)");
}

void ReplayWatch::FixedUpdate() {
  ReplayPlayback* p = playback.get();
  // The battle screen's own pause menu holds the replay too.
  const framework::FightFramework* fw = flow.get();
  // A held step adds nothing to owed_, so resuming does not play a burst of frames to catch up.
  if (!p || paused_ || p->result() || (fw && fw->isPaused())) return;
  // Half speed plays a frame every other step, double speed two each step.
  owed_ += speed_;
  while (owed_ >= 1 && p->PlayFrame()) owed_ -= 1;
  // The loop also stops when PlayFrame returns false, and the frame stays owed for the next step;
  // once there is a result, no frame is left to play and the debt is dropped.
  if (p->result()) owed_ = 0;
}

void ReplayWatch::SetPaused(bool paused) {
  paused_ = paused;
  // Half a frame owed from before the pause is forgotten, so half speed starts its count afresh on
  // resuming.
  owed_ = 0;
  ShowState();
}

// Works only while paused; otherwise FixedUpdate plays the frames, and an extra one here would
// upset the chosen speed.
void ReplayWatch::StepFrame() {
  if (!paused_) return;
  if (ReplayPlayback* p = playback.get()) p->PlayFrame();
}

void ReplayWatch::SetSpeed(double speed) {
  // Snaps to one of three speeds: 0.3 becomes 0.5, 1.4 becomes 1 and 5 becomes 2. ShowState
  // compares with 0.5 and 2 exactly, which works because only these values are stored and both are
  // exact in binary.
  speed_ = speed <= 0.5 ? 0.5 : speed >= 2 ? 2 : 1;
  ShowState();
}

// "Paused" hides the speed, but a speed chosen during the pause is kept and shown on resuming.
void ReplayWatch::ShowState() {
  if (ui::Text* t = pauseLabel.get()) t->text = paused_ ? "Resume" : "Pause";
  if (ui::Text* t = speedText.get())
    t->text = std::string(paused_         ? "Paused"
                          : speed_ == 0.5 ? "Half speed"
                          : speed_ == 2   ? "Double speed"
                                          : "Normal speed");
}

// The order matters: the callback runs while the playback can still be asked, then the fight ends,
// then the holder goes, and the message comes last because it may switch the screen.
void ReplayWatch::Finish(const std::optional<std::string>& message) {
  if (onFinished) {
    const ReplayPlayback* p = playback.get();
    onFinished(p ? p->result() : std::nullopt, p ? p->framesPlayed() : 0);
    // Cleared so that a second call of Finish does not report the end again.
    onFinished = nullptr;
  }
  framework::FightFramework* fw = flow.get();
  if (fw) {
    // The menus step with the framework again.
    fw->externalSynchronizedClock = false;
    // Already false when the player left through Quit, since that way has ended the fight.
    if (fw->fightRunning) {
      fw->EndFight();
      // The round, both fighters and the stage are the fight's own root objects.
      for (const char* name : {"Round", "Player1", "Player2", "FightRoot"})
        if (auto* o = scene().Find(name)) scene().Destroy(*o);
    }
  }
  // The playback, the watch and the controls all hang on this object, so the mark and the buttons
  // go with it.
  gameObject().SetActive(false);
  scene().Destroy(gameObject());
  // Uses only the local pointer and the argument, no members, since this component's object has
  // just been destroyed.
  if (fw && message) ShowReplaysMessage(*fw, *message);
}

void ReplayWatch::Inspect(engine::Inspector& in) const {
  in("framesPlayed", playback ? static_cast<std::int64_t>(playback->framesPlayed()) : std::int64_t{0});
  in("over", playback && playback->result().has_value());
  in("paused", paused_);
  in("speed", speed_);
}

framework::FrameworkScreen& BuildReplaysScreen(engine::Scene& s) {
  engine::GameObject& root = s.CreateObject("Replays");
  auto& screen = root.AddComponent<ReplaysScreen>();
  AddText(s, "title", root.transform(), "Replays", {560, 920}, {800, 90}, 60);
  screen.messageText = AddText(s, "messageText", root.transform(), "", {160, 840}, {1600, 44}, 28);
  // The buttons hold a Ref, not a plain pointer, so a press after the screen is gone finds null
  // and does nothing.
  const engine::Ref<ReplaysScreen> self(screen);
  AddListRows(
      s, root.transform(), "replayRow", 10,
      [self](std::size_t i) {
        if (auto* sc = self.get()) sc->Watch(i);
      },
      [&s, &screen](ui::Button& row) {
        // The line and its four texts are added together, so index i means the same line in all
        // five lists. FillRows relies on this.
        screen.rows.emplace_back(row);
        // The label (date and fighters) on the left, then the winner, the score and the length.
        ui::Text& label = LabelOf(row);
        // Ends at 760, where the winner's column starts; the columns then follow without gaps: 760
        // + 300 = 1060, 1060 + 140 = 1200.
        label.size = {760, 56};
        screen.rowTexts.emplace_back(label);
        screen.rowWinners.emplace_back(AddText(s, "winner", row.transform(), "", {760, 0}, {300, 56}, 28));
        screen.rowScores.emplace_back(AddText(s, "score", row.transform(), "", {1060, 0}, {140, 56}, 28));
        screen.rowLengths.emplace_back(AddText(s, "length", row.transform(), "", {1200, 0}, {200, 56}, 28));
      });
  screen.newerButton = AddButton(s, "newerButton", root.transform(), "Newer", {460, 60}, [self] {
    if (auto* sc = self.get()) sc->ShowNewer();
  });
  AddButton(s, "backButton", root.transform(), "Back", {840, 60}, [self] {
    if (auto* sc = self.get()) sc->BackToMainMenu();
  });
  screen.olderButton = AddButton(s, "olderButton", root.transform(), "Older", {1220, 60}, [self] {
    if (auto* sc = self.get()) sc->ShowOlder();
  });
  return screen;
}

void BuildReplayControls(engine::Scene& s, engine::GameObject& holder, ReplayWatch& watch) {
  engine::Transform& root = holder.transform();
  // The mark sits under the life bars' band; the controls along the bottom,
  // above the battle screen's Quit.
  AddText(s, "replayMark", root, ReplayWatch::kMarkText, {810, 880}, {300, 60}, 44);
  const engine::Ref<ReplayWatch> self(watch);
  auto& pause = AddButton(s, "pauseButton", root, "Pause", {420, 100},
                          [self] {
                            if (auto* w = self.get()) w->SetPaused(!w->paused());
                          },
                          {200, 56});
  // The button's caption is its first child. ShowState rewrites it to "Resume" or "Pause", so a
  // change in how buttons are built must keep that order.
  watch.pauseLabel = pause.transform().GetChild(0).gameObject().GetComponent<ui::Text>();
  AddButton(s, "stepButton", root, "Step", {640, 100},
            [self] {
              if (auto* w = self.get()) w->StepFrame();
            },
            {200, 56});
  AddButton(s, "halfSpeedButton", root, "x0.5", {860, 100},
            [self] {
              if (auto* w = self.get()) w->SetSpeed(0.5);
            },
            {140, 56});
  AddButton(s, "normalSpeedButton", root, "x1", {1020, 100},
            [self] {
              if (auto* w = self.get()) w->SetSpeed(1);
            },
            {140, 56});
  AddButton(s, "doubleSpeedButton", root, "x2", {1180, 100},
            [self] {
              if (auto* w = self.get()) w->SetSpeed(2);
            },
            {140, 56});
  // The first text is given here because ShowState runs only when the pause or the speed is set.
  watch.speedText = AddText(s, "speedText", root, "Normal speed", {810, 166}, {300, 40}, 26);
}

}  // namespace content
