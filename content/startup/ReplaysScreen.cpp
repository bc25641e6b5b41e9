#include "content/startup/ReplaysScreen.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "platform/services/Application.h"
#include "text/Printable.h"

namespace content {

namespace {

// When the file was saved, in milliseconds since 1970: from its name
// ("fight-<milliseconds>-<n>.replay", as the game names them), else from the
// file's own time.
std::int64_t SavedAt(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.starts_with("fight-")) {
    const char* first = name.data() + 6;
    const char* last = name.data() + name.size();
    std::int64_t ms = 0;
    if (const auto [end, error] = std::from_chars(first, last, ms); error == std::errc() && end != first && *end == '-')
      return ms;
  }
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(file, ec);
  if (ec) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::file_clock::to_sys(written).time_since_epoch())
      .count();
}

std::string DateText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "-";
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return "-";
  return text;
}

void ShowReplaysMessage(framework::FightFramework& flow, const std::string& message) {
  if (flow.currentScreenId() != framework::ScreenId::Replays && !flow.ShowScreen(framework::ScreenId::Replays)) return;
  if (auto* screen = dynamic_cast<ReplaysScreen*>(flow.currentScreen())) screen->ShowMessage(message);
}

}  // namespace

std::vector<SavedReplay> ListSavedReplays(const std::filesystem::path& folder) {
  std::vector<std::pair<std::int64_t, std::filesystem::path>> files;
  std::error_code error;
  if (!folder.empty())
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".replay" && it->is_regular_file(error)) files.emplace_back(SavedAt(it->path()), it->path());
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::vector<SavedReplay> out;
  for (const auto& [ms, file] : files) out.push_back({file, DateText(ms), std::string(), false});
  return out;
}

void DescribeSavedReplay(SavedReplay& entry, std::string_view version) {
  const auto loaded = framework::LoadReplayFile(entry.file, version);
  entry.playable = loaded.replay.has_value();
  entry.fighters = loaded.replay ? loaded.replay->sides[0].fighter + " vs " + loaded.replay->sides[1].fighter
                                 : std::string("cannot be played");
}

void ReplaysScreen::OnShow() {
  FrameworkScreen::OnShow();
  Refresh();
}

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
    if (used && replays_[n].fighters.empty()) DescribeSavedReplay(replays_[n], fg::services::Application::Version());
    row->gameObject().SetActive(used);
    if (ui::Text* label = i < rowTexts.size() ? rowTexts[i].get() : nullptr)
      label->text = used ? replays_[n].date + "    " + replays_[n].fighters : std::string();
  }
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
  first_ -= std::min(first_, rows.size());
  FillRows();
}

void ReplaysScreen::ShowMessage(const std::string& text) {
  if (ui::Text* t = messageText.get()) t->text = text;
}

void ReplaysScreen::Watch(std::size_t row) {
  if (first_ + row >= replays_.size()) return;
  const SavedReplay entry = replays_[first_ + row];
  // Everything is checked before anything runs.
  const auto loaded = framework::LoadReplayFile(entry.file, fg::services::Application::Version());
  if (!loaded.replay) {
    log().Warning("The replay " + fg::text::Printable(entry.file.string()) + " cannot be played: " + loaded.error);
    ShowMessage(kRefusedText + loaded.error);
    return;
  }
  framework::FightFramework& flow = fightFramework();
  if (flow.fightRunning) return;
  engine::GameObject& holder = scene().CreateObject("ReplayWatch");
  ReplayResult refused;
  ReplayPlayback* playback = StartReplayOn(flow, *loaded.replay, holder, refused);
  if (!playback) {
    holder.SetActive(false);
    scene().Destroy(holder);
    log().Warning("The replay " + fg::text::Printable(entry.file.string()) + " cannot be played: " + refused.message);
    ShowReplaysMessage(flow, kRefusedText + refused.message);
    return;
  }
  auto& watch = holder.AddComponent<ReplayWatch>();
  watch.playback = *playback;
  watch.flow = flow;
  log().Info("Watching the replay " + fg::text::Printable(entry.file.string()));
}

void ReplaysScreen::BackToMainMenu() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

void ReplaysScreen::DoFixedUpdate() { DefaultNavigationSystem(nullptr, nullptr, nullptr, [this] { BackToMainMenu(); }); }

void ReplaysScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("replays", static_cast<std::int64_t>(replays_.size()));
  in("firstShown", static_cast<std::int64_t>(first_));
  in("message", messageText ? messageText->text : std::string());
}

void ReplayWatch::Update() {
  framework::FightFramework* fw = flow.get();
  if (!fw) return;
  ReplayPlayback* p = playback.get();
  // Left through the battle screen's Quit: the main menu ended the fight.
  if (!fw->fightRunning || !p) return Finish(std::string(ReplaysScreen::kLeftText));
  if (!p->result()) return;
  const double now = engine().time().time();
  if (!endedAt_) endedAt_ = now;
  if (now - *endedAt_ < lingerSeconds) return;
  const ReplayResult& result = *p->result();
  Finish(std::string(result.ok ? ReplaysScreen::kOverText : ReplaysScreen::kStoppedText) + result.message);
}

void ReplayWatch::Finish(const std::optional<std::string>& message) {
  framework::FightFramework* fw = flow.get();
  if (fw) {
    // The menus step with the framework again.
    fw->externalSynchronizedClock = false;
    if (fw->fightRunning) {
      fw->EndFight();
      // The round and both fighters are the fight's own root objects.
      for (const char* name : {"Round", "Player1", "Player2"})
        if (auto* o = scene().Find(name)) scene().Destroy(*o);
    }
  }
  gameObject().SetActive(false);
  scene().Destroy(gameObject());
  if (fw && message) ShowReplaysMessage(*fw, *message);
}

void ReplayWatch::Inspect(engine::Inspector& in) const {
  in("framesPlayed", playback ? static_cast<std::int64_t>(playback->framesPlayed()) : std::int64_t{0});
  in("over", playback && playback->result().has_value());
}

}  // namespace content
