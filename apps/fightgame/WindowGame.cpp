/*
 * Joins an engine to a window and an optional audio player, carrying sounds, music, hotkeys and
 * focus changes between them. Play alternates engine.Frame with AfterFrame until the window closes
 * or the game quits, while a script's runner calls AfterFrame itself. AfterFrame first looks up
 * the active scene's framework, and the music and focus steps then work on that stored reference.
 * Attach has to run first, since it installs the hotkey handler and loads the bindings and sound
 * settings.
 */
#include "apps/fightgame/WindowGame.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/Inspector.h"
#include "framework/netcode/NetcodeSession.h"
#include "framework/netcode/NetworkGame.h"
#include "realtime/RealtimeClient.h"
#include "services/Application.h"
#include "services/Preferences.h"

namespace fightgame {

namespace {

constexpr const char* kVolumeSetting = "volume";
constexpr const char* kMuteSetting = "mute";
constexpr int kDefaultVolume = 80;

// The developer overlay's panels: the relay connection and a running netcode session.
void AddOverlayPanels(window::DevOverlay& overlay) {
  // Without a relay client among the services the panel stays empty.
  overlay.AddPanel({"Relay", [](engine::Engine& engine, engine::Inspector& in) {
                      if (auto* client = engine.Service<realtime::RealtimeClient>()) {
                        in("connected", client->IsConnected());
                        in("round trip ms", client->RoundTripTime());
                        in("in a room", client->InRoom());
                      }
                    }});
  overlay.AddPanel({"Netcode session", [](engine::Engine& engine, engine::Inspector& in) {
                      engine::Scene* scene = engine.activeScene();
                      if (!scene) return;
                      // The first session found below a root is the one shown; the return ends the
                      // search there.
                      for (engine::GameObject* root : scene->roots())
                        if (auto* session = root->GetComponentInChildren<framework::NetcodeSession>(true)) {
                          session->Inspect(in);
                          return;
                        }
                    }});
}

}  // namespace

std::unique_ptr<WindowGame> WindowGame::Open(bool forScript, std::ostream& log, std::string& error) {
  std::unique_ptr<WindowGame> game(new WindowGame());
  game->log_ = &log;
  window::WindowSettings settings;
  settings.allowOffscreen = forScript;
  game->window_ = window::Window::Open(settings, error);
  if (!game->window_) return nullptr;
  AddOverlayPanels(game->window_->overlay());
  for (const auto& w : game->window_->openWarnings()) log << "warning: " << w << "\n";
  std::string warning;
  game->audio_ = audio::AudioPlayer::Open(warning);
  if (!game->audio_) log << "warning: " << warning << "\n";
  return game;
}

// The framework's sound handlers capture this object, so they are unsubscribed before it goes.
WindowGame::~WindowGame() { Unwatch(); }

void WindowGame::ShowMessage(const std::string& text) {
  // Made on the first call and reused, so repeated calls during a long start build one engine
  // only.
  if (!blank_) blank_ = std::make_unique<engine::Engine>();
  window_->SetBanner(text);
  window_->PumpEvents(*blank_, false);
  window_->DrawFrame(*blank_);
  // Cleared once the frame is drawn, so the text does not carry over into the game's own frames.
  window_->SetBanner({});
}

void WindowGame::Attach(engine::Engine& engine) {
  hotkeyEngine_ = &engine;
  // Installed before the check for preferences, so the hotkeys also work in an engine without
  // them; SaveSound then stores nothing.
  window_->onHotkey = [this](std::string_view key) {
    if (hotkeyEngine_) Hotkey(*hotkeyEngine_, key);
  };
  auto* prefs = engine.Service<services::Preferences>();
  if (!prefs) return;
  std::vector<std::string> warnings;
  if (prefs->LoadError()) warnings.push_back(*prefs->LoadError());
  window_->SetBindings(window::LoadBindings(*prefs, warnings));
  for (const auto& w : warnings) engine.log().Warning(w);
  if (audio_) {
    // A missing volume counts as 80 and a missing mute as unmuted; any stored mute other than 0
    // mutes.
    audio_->mixer().SetVolume(prefs->GetInt(kVolumeSetting).value_or(kDefaultVolume));
    audio_->mixer().SetMuted(prefs->GetInt(kMuteSetting).value_or(0) != 0);
  }
}

void WindowGame::SaveSound(engine::Engine& engine) {
  if (!audio_) return;
  if (auto* prefs = engine.Service<services::Preferences>()) {
    prefs->SetInt(kVolumeSetting, audio_->mixer().volume());
    prefs->SetInt(kMuteSetting, audio_->mixer().muted() ? 1 : 0);
  }
}

// Applies a sound key, then reads the result back from the mixer for the notice and the
// preferences, so both give the value the mixer holds. Changing the volume also unmutes: muted at
// 80, f9 gives "volume 70%" with sound on.
void WindowGame::Hotkey(engine::Engine& engine, std::string_view key) {
  if (!audio_) {
    window_->Notify("no sound: there is no audio device");
    return;
  }
  audio::Mixer& mixer = audio_->mixer();
  if (key == "f8") mixer.SetMuted(!mixer.muted());
  if (key == "f9") mixer.SetVolume(mixer.volume() - 10);
  if (key == "f10") mixer.SetVolume(mixer.volume() + 10);
  if (key == "f9" || key == "f10") mixer.SetMuted(false);
  window_->Notify(mixer.muted() ? std::string("sound muted") : "volume " + std::to_string(mixer.volume()) + "%");
  SaveSound(engine);
}

void WindowGame::Unwatch() {
  if (auto* fw = framework_.get()) {
    fw->OnSoundPlayed.Unsubscribe(soundSub_);
    fw->OnSoundsStopped.Unsubscribe(stopSub_);
  }
  framework_ = nullptr;
}

// Runs every frame, since a scene change can bring another framework. An unchanged one returns
// early; subscribing again would play each sound twice.
void WindowGame::WatchFramework(engine::Engine& engine) {
  auto* fw = engine.activeScene() ? framework::FightFramework::Find(*engine.activeScene()) : nullptr;
  if (fw == framework_.get()) return;
  Unwatch();
  // Stored even without audio, because PauseForFocus needs the framework too.
  framework_ = fw;
  if (!fw || !audio_) return;
  soundSub_ =
      fw->OnSoundPlayed.Subscribe([this](const framework::AudioClip& clip) { audio_->mixer().Play(clip.name); });
  stopSub_ = fw->OnSoundsStopped.Subscribe([this] { audio_->mixer().StopSounds(); });
}

// Compares the framework's current music with the name last handed to the mixer and acts only on a
// change. Two screens in a row with the same track therefore keep it playing, and no framework
// counts as no music.
void WindowGame::FollowMusic() {
  if (!audio_) return;
  const auto* fw = framework_.get();
  const std::string now = fw && fw->currentMusic() ? fw->currentMusic()->name : std::string();
  if (now == music_) return;
  music_ = now;
  if (now.empty()) {
    audio_->mixer().StopMusic();
  } else {
    audio_->mixer().PlayMusic(now);
  }
}

// Works as a two-state switch on pausedForFocus_. The flag keeps later unfocused frames from
// storing the 0 set here as the scale to restore: a game at 0.5 goes to 0 and returns to 0.5.
void WindowGame::PauseForFocus(engine::Engine& engine) {
  auto* fw = framework_.get();
  // Only a local fight stops: an online one runs on both machines' clocks.
  const bool local = fw && fw->fightRunning && fw->gameMode != framework::GameMode::NetworkGame;
  if (!window_->focused() && local && !pausedForFocus_) {
    pausedForFocus_ = true;
    timeScaleBeforePause_ = engine.time().timeScale();
    engine.time().SetTimeScale(0);
    fw->PauseGame(true);
    window_->SetBanner("Paused: click the window to go on");
  } else if (pausedForFocus_ && (window_->focused() || !local)) {
    pausedForFocus_ = false;
    engine.time().SetTimeScale(timeScaleBeforePause_);
    if (fw) fw->PauseGame(false);
    window_->SetBanner({});
  }
}

// The order matters: the framework is looked up before its music is read, and events are read
// before the focus check, so a pause and its banner show in the same frame's drawing.
bool WindowGame::AfterFrame(engine::Engine& engine, bool playerInput) {
  WatchFramework(engine);
  FollowMusic();
  window_->PumpEvents(engine, playerInput);
  // Skipped under a script, whose fight must not stop because the window lost focus.
  if (playerInput) PauseForFocus(engine);
  for (const auto& notice : window_->TakeNotices()) engine.log().Info(notice);
  if (!window_->minimized()) window_->DrawFrame(engine);
  return !window_->closeRequested();
}

void WindowGame::Play(engine::Engine& engine) {
  using Clock = std::chrono::steady_clock;
  // Without vsync (a driver that ignores it, the offscreen driver) frames
  // would spin as fast as the machine goes; 240 a second is plenty. Nothing
  // is shown while minimized, so then 60 will do.
  constexpr auto kShortestFrame = std::chrono::microseconds(1'000'000 / 240);
  // Integer division gives 16,666 microseconds here and 4,166 for the shortest frame.
  constexpr auto kMinimizedFrame = std::chrono::microseconds(1'000'000 / 60);
  auto* application = engine.Service<services::Application>();
  auto next = Clock::now();
  while (!window_->closeRequested() && !(application && application->QuitRequested())) {
    engine.Frame();
    AfterFrame(engine, true);
    log_->flush();  // the log reads live, also when it goes to a file
    // Counted from the previous deadline, not from now, so a sleep that overruns is made up by the
    // next one.
    next += window_->minimized() ? kMinimizedFrame : kShortestFrame;
    const auto now = Clock::now();
    if (next < now) {
      // A late frame drops its debt instead of rushing the following ones: due at 10 ms but done
      // at 12, the next is due at about 16.2, not 14.2.
      next = now;
    } else {
      std::this_thread::sleep_until(next);
    }
  }
  // Reached also when the game itself asked to quit; only a closed window takes this way out of
  // online play.
  if (window_->closeRequested()) LeaveOnlinePlay(engine);
}

bool WindowGame::Screenshot(engine::Engine& engine, const std::string& file, std::string& error) {
  return window_->Screenshot(engine, file, error);
}

void LeaveOnlinePlay(engine::Engine& engine) {
  auto* client = engine.Service<realtime::RealtimeClient>();
  // With nothing connected there is no goodbye to send, so closing does not wait.
  if (!client || client->State() == realtime::ClientState::Disconnected) return;
  // A match in progress is left as the menus leave it, so the other player hears where
  // the game ended (and both keep the same replay) before the room goes.
  if (const engine::Scene* scene = engine.activeScene(); scene && framework::IsNetworkGame(*scene))
    if (framework::MultiplayerBackend* backend = framework::ActiveBackend(*scene)) framework::LeaveMatch(*backend);
  // Match, room and connection are left in that order, as each step needs the next one still in
  // place.
  if (client->InRoom()) client->LeaveRoom();
  client->Disconnect();
  // A short wait for the relay to take the goodbye; it notices a silent peer
  // anyway, only later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // No engine frames run during this wait, so the loop calls Service itself, every 5 ms for at
  // most half a second.
  while (client->State() != realtime::ClientState::Disconnected && std::chrono::steady_clock::now() < deadline) {
    client->Service();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace fightgame
