#pragma once
// The game in a window: the window and the sound card beside an engine. It
// draws every frame, plays what the framework records (sound effects after
// the fact, the music of the screen), applies the bindings and the sound
// settings of the preferences, and pauses a local fight while the window is
// in the background.
#include <memory>
#include <ostream>
#include <string>

#include "audio/AudioPlayer.h"
#include "engine/Engine.h"
#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "window/Window.h"

namespace fightgame {

class WindowGame {
 public:
  // Null, with the reason, when there is no display or no OpenGL 3.3. Sound
  // is optional: without a device the game runs silent after one warning.
  // `forScript`: a script plays, so a window without a display will do.
  static std::unique_ptr<WindowGame> Open(bool forScript, std::ostream& log, std::string& error);
  ~WindowGame();
  WindowGame(const WindowGame&) = delete;
  WindowGame& operator=(const WindowGame&) = delete;

  // Shows a line in the window before the game's engine exists (while the
  // embedded services start), so the window is not left blank: one frame,
  // with the window's events read; call it again to keep the window alive.
  void ShowMessage(const std::string& text);

  // Reads the preferences of the engine (bindings, volume, mute); call once
  // its services are in place.
  void Attach(engine::Engine& engine);

  // After a frame: follows the framework's sounds, reads the window's events
  // (device input only when `playerInput`) and draws. False once the window was closed.
  bool AfterFrame(engine::Engine& engine, bool playerInput);

  // The player's loop on the real clock, until the window is closed or the
  // game asks to quit. Closing leaves an online match first, so the other
  // player learns at once.
  void Play(engine::Engine& engine);

  bool Screenshot(engine::Engine& engine, const std::string& file, std::string& error);
  window::Window& window() { return *window_; }
  audio::AudioPlayer* audio() { return audio_.get(); }  // null when the game runs silent

 private:
  WindowGame() = default;
  void WatchFramework(engine::Engine& engine);
  void Unwatch();
  void FollowMusic();
  void PauseForFocus(engine::Engine& engine);
  void Hotkey(engine::Engine& engine, std::string_view key);
  void SaveSound(engine::Engine& engine);

  std::ostream* log_ = nullptr;
  std::unique_ptr<window::Window> window_;
  std::unique_ptr<engine::Engine> blank_;  // what ShowMessage draws: nothing but the banner
  std::unique_ptr<audio::AudioPlayer> audio_;
  engine::Ref<framework::FightFramework> framework_;
  int soundSub_ = 0, stopSub_ = 0;
  std::string music_;
  bool pausedForFocus_ = false;
  float timeScaleBeforePause_ = 1;
  engine::Engine* hotkeyEngine_ = nullptr;
};

// Leaves the online room and says goodbye to the relay, waiting a moment for
// the messages to go out, so the other player sees the connection lost at once.
void LeaveOnlinePlay(engine::Engine& engine);

}  // namespace fightgame
