/*
 * Lists the running matches and plays the chosen one from the frames that the realtime client
 * passes on. The screen refills its rows on each update; choosing one creates a SpectatorWatch and
 * registers it with the client for callbacks. These start a playback, add frames to it and mark
 * the match's end, while the fixed steps decide how many frames to play. Refusals, leaving and a
 * played-out match all come together in Finish, which unregisters the watch, clears the fight away
 * and shows the watch screen with the reason.
 */
#include "content/startup/WatchScreen.h"

#include <algorithm>

#include "content/UiElements.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "realtime/RealtimeClient.h"
#include "services/Application.h"
#include "text/Printable.h"

namespace content {

namespace {

// The message is set only after the screen is shown, since OnShow empties it. If the flow does not
// show the screen, the message is dropped.
void ShowWatchMessage(framework::FightFramework& flow, const std::string& message) {
  if (flow.currentScreenId() != framework::ScreenId::Watch && !flow.ShowScreen(framework::ScreenId::Watch)) return;
  if (auto* screen = dynamic_cast<WatchScreen*>(flow.currentScreen())) screen->ShowMessage(message);
}

// A match being played: both players in the room.
bool Running(const realtime::RoomInfo& room) { return !room.removed && room.playerCount >= 2; }

}  // namespace

// For a room "room-1" with 2 players and 3 spectators the line reads "room-1: 2 players, 3
// watching".
std::string WatchScreen::LineText(const realtime::RoomInfo& room) {
  std::string line = text::Printable(room.name) + ": " + std::to_string(room.playerCount) + " players, " +
                     std::to_string(room.spectators) + " watching";
  return line;
}

void WatchScreen::OnShow() {
  FrameworkScreen::OnShow();
  // The running matches are the lobby's rooms.
  if (auto* client = engine().Service<realtime::RealtimeClient>(); client && !client->InLobby()) client->JoinLobby();
  // Emptied first, as FillRows writes its own notes only over an empty text or one of those notes;
  // a message from the last visit would otherwise stay.
  ShowMessage("");
  FillRows();
}

void WatchScreen::Update() { FillRows(); }

void WatchScreen::FillRows() {
  const auto* client = engine().Service<realtime::RealtimeClient>();
  // Holds the names in the order of the rows, as copies: Watch reads them after this call, when
  // the pointers gathered in "running" are gone.
  shown_.clear();
  std::vector<const realtime::RoomInfo*> running;
  if (client != nullptr) {
    // Full rooms leave the room list for the one of matches to watch; a host
    // that keeps its room listed is watched as well.
    for (const realtime::RoomInfo& room : client->WatchOnlyRooms()) running.push_back(&room);
    for (const realtime::RoomInfo& room : client->RoomList())
      if (Running(room)) running.push_back(&room);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ui::Button* row = rows[i].get();
    if (!row) continue;
    // Matches beyond the number of rows are not shown, and rows beyond the number of matches are
    // switched off.
    const bool used = i < running.size();
    row->gameObject().SetActive(used);
    if (ui::Text* t = i < rowTexts.size() ? rowTexts[i].get() : nullptr) t->text = used ? LineText(*running[i]) : "";
    if (used) shown_.push_back(running[i]->name);
  }
  // A refusal or the end of a watch stays until the list changes it.
  ui::Text* message = messageText.get();
  if (!message || (!message->text.empty() && message->text != kNoMatchesText && message->text != kNotConnectedText))
    return;
  message->text = client == nullptr || !client->IsConnected() ? kNotConnectedText
                  : running.empty()                           ? kNoMatchesText
                                                              : "";
}

void WatchScreen::ShowMessage(const std::string& text) {
  if (ui::Text* t = messageText.get()) t->text = text;
}

void WatchScreen::Watch(std::size_t row) {
  if (row >= shown_.size()) return;
  auto* client = engine().Service<realtime::RealtimeClient>();
  framework::FightFramework& flow = fightFramework();
  // One watch at a time, and none during a fight: both would need the same flow and the same
  // fighter objects.
  if (client == nullptr || flow.fightRunning || scene().Find("SpectatorWatch") != nullptr) return;
  const std::string room = shown_[row];
  if (!client->WatchRoom(room)) {
    ShowMessage(std::string(kRefusedText) + "the game's service cannot be asked now");
    return;
  }
  engine::GameObject& holder = scene().CreateObject("SpectatorWatch");
  auto& watch = holder.AddComponent<SpectatorWatch>();
  // Flow and room are set before the watch is registered, so that its callbacks find them in
  // place.
  watch.flow = flow;
  watch.room = room;
  client->AddCallbackTarget(watch);
  ShowMessage("Waiting for " + text::Printable(room) + "...");
  log().Info("Watching the match " + text::Printable(room));
}

void WatchScreen::BackToMainMenu() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

void WatchScreen::DoFixedUpdate() {
  DefaultNavigationSystem(nullptr, nullptr, nullptr, [this] { BackToMainMenu(); });
}

void WatchScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("matches", static_cast<std::int64_t>(shown_.size()));
  in("message", messageText ? messageText->text : std::string());
}

// ---------------------------------------------------------------- the watch

realtime::RealtimeClient* SpectatorWatch::client() const { return engine().Service<realtime::RealtimeClient>(); }

void SpectatorWatch::Start() {}

// Covers a watch destroyed without Finish, such as when its scene goes: the client must not call a
// component that is gone, nor go on watching for nobody.
void SpectatorWatch::OnDestroy() {
  if (auto* c = client()) {
    c->RemoveCallbackTarget(*this);
    if (c->Watching() && !finished_) c->StopWatching();
  }
}

void SpectatorWatch::OnWatchStarted(std::string_view) {}

void SpectatorWatch::OnWatchFailed(std::int16_t, std::string_view message) {
  Finish(std::string(WatchScreen::kRefusedText) + std::string(message));
}

void SpectatorWatch::OnMatchBegun(std::span<const std::uint8_t> setup) {
  framework::FightFramework* fw = flow.get();
  if (!fw || finished_) return;
  // A rematch in the watched room starts the picture over.
  EndFight();
  // The players' game wrote it; the service lets only the same version meet.
  const auto* settings = engine().Service<framework::ReplaySettings>();
  const auto loaded = framework::DecodeReplay({setup.begin(), setup.end()},
                                              settings ? settings->version : services::Application::Version());
  if (!loaded.replay) return Finish(std::string(WatchScreen::kRefusedText) + loaded.error);
  if (fw->fightRunning) return Finish(std::string(WatchScreen::kRefusedText) + "a fight is running here");
  engine::GameObject& holder = scene().CreateObject("SpectatedFight");
  ReplayResult refused;
  ReplayPlayback* playback = StartReplayOn(*fw, *loaded.replay, holder, refused);
  if (!playback) {
    holder.SetActive(false);
    scene().Destroy(holder);
    return Finish(std::string(WatchScreen::kRefusedText) + refused.message);
  }
  // FixedUpdate plays the frames instead of the playback itself, and "live" says that running out
  // of frames is not yet the end.
  playback->autoPlay = false;
  playback->live = true;
  playback_ = *playback;
  fightHolder_ = holder;
  AddText(scene(), "spectatingMark", holder.transform(), kMarkText, {760, 880}, {400, 60}, 44);
  log().Info("Spectating " + text::Printable(room) + ": " + ReplaySideName(*loaded.replay, 1) + " vs " +
             ReplaySideName(*loaded.replay, 2));
}

void SpectatorWatch::OnMatchFrames(std::uint32_t firstFrame, std::span<const std::uint16_t> side1,
                                   std::span<const std::uint16_t> side2) {
  // Frames that do not join on to the known ones are not added; the watch goes on with what it
  // has.
  if (ReplayPlayback* p = playback_.get(); p && !p->AppendFrames(firstFrame, side1, side2))
    log().Warning("Spectating: frames of the match are missing; it is shown up to there");
}

// With a playback the known frames are still played out, and Update finishes afterwards. Without
// one there is nothing to show, so the watch ends at once.
void SpectatorWatch::OnWatchEnded() {
  ended_ = true;
  if (ReplayPlayback* p = playback_.get()) p->live = false;
  if (!playback_) Finish(WatchScreen::kEndedText);
}

void SpectatorWatch::OnDisconnectedFromRealtime() { OnWatchEnded(); }

// The limit is twice the lag, the same at which FixedUpdate stops hurrying. A watch that has
// played nothing yet does not count as caught up.
bool SpectatorWatch::caughtUp() const {
  const ReplayPlayback* p = playback_.get();
  return p && p->framesPlayed() > 0 && p->frames() - p->framesPlayed() <= 2 * kLagFrames;
}

void SpectatorWatch::FixedUpdate() {
  ReplayPlayback* p = playback_.get();
  if (!p || p->result() || leaving_) return;
  // A little behind the last confirmed frame; far behind (come in mid-match),
  // several frames a step until close again. Once no more come, every frame.
  const std::size_t behind = p->frames() - p->framesPlayed();
  std::size_t play = 0;
  if (!p->live)
    play = 1;
  else if (behind > 2 * kLagFrames)
    play = std::min(kCatchUpFrames, behind - kLagFrames);
  else if (behind > kLagFrames)
    play = 1;
  if (play > 1) framesCaughtUp_ += play;
  for (std::size_t i = 0; i < play; ++i)
    if (!p->PlayFrame()) break;
}

void SpectatorWatch::Update() {
  if (finished_) return;
  // The watch screen comes a frame after the Escape that left, so that the
  // same press does not take it on to the main menu.
  if (leaving_) return Finish(WatchScreen::kLeftText);
  if (engine().inputMapping().GetKeyDown("escape")) return Leave();
  const framework::FightFramework* fw = flow.get();
  ReplayPlayback* p = playback_.get();
  if (p && fw && !fw->fightRunning) return Finish(WatchScreen::kLeftText);  // the battle screen's Quit ended it
  if (!p || !p->result()) return;
  const double now = engine().time().time();
  // Noted once, at the first update that sees the result, so the last picture stays for
  // lingerSeconds counted from there.
  if (!playedOutAt_) playedOutAt_ = now;
  if (now - *playedOutAt_ >= lingerSeconds) Finish(WatchScreen::kEndedText);
}

void SpectatorWatch::Leave() {
  if (finished_ || leaving_) return;
  leaving_ = true;
  if (auto* c = client(); c && c->Watching()) c->StopWatching();
  if (ReplayPlayback* p = playback_.get()) p->autoPlay = false;
}

// Used both for a rematch and at the end, so it leaves the watch as if no match had begun. The
// clock setting is given back so that the menus step again. The fight's objects are removed by
// name, as they are looked up in the scene and not below the holder.
void SpectatorWatch::EndFight() {
  framework::FightFramework* fw = flow.get();
  if (fw && playback_) {
    fw->externalSynchronizedClock = false;
    if (fw->fightRunning) {
      fw->EndFight();
      for (const char* name : {"Round", "Player1", "Player2", "FightRoot"})
        if (auto* o = scene().Find(name)) scene().Destroy(*o);
    }
  }
  if (engine::GameObject* holder = fightHolder_.get()) {
    holder->SetActive(false);
    scene().Destroy(*holder);
  }
  playback_ = {};
  fightHolder_ = {};
  playedOutAt_.reset();
}

// The flag is set first, so a call that comes back in during the clean-up returns at once. The
// target is removed before the watching stops for the same reason. The flow's pointer is taken
// before this object is destroyed, and the screen comes last, when the fight is already gone.
void SpectatorWatch::Finish(const std::string& message) {
  if (finished_) return;
  finished_ = true;
  if (auto* c = client()) {
    c->RemoveCallbackTarget(*this);
    if (c->Watching()) c->StopWatching();
  }
  log().Info("Spectating " + text::Printable(room) + " ended: " + message);
  EndFight();
  framework::FightFramework* fw = flow.get();
  gameObject().SetActive(false);
  scene().Destroy(gameObject());
  if (fw) ShowWatchMessage(*fw, message);
}

void SpectatorWatch::Inspect(engine::Inspector& in) const {
  const ReplayPlayback* p = playback_.get();
  in("room", room);
  in("framesPlayed", p ? static_cast<std::int64_t>(p->framesPlayed()) : std::int64_t{0});
  in("framesKnown", p ? static_cast<std::int64_t>(p->frames()) : std::int64_t{0});
  in("caughtUp", caughtUp());
  in("ended", ended_);
}

}  // namespace content
