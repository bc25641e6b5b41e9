#pragma once
// Watching other players' online matches, reached from the main menu: the
// lobby's running matches, each with its players and how many watch it, and
// a Watch button. Watching plays the match's confirmed inputs with the
// replay playback, under a "Spectating" mark, a little behind the players:
// a spectator that comes in mid-match plays the match from its start, faster
// than real time, until it has caught up. The watcher's keys do nothing to
// the fight; Escape leaves.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "content/fight/FightContent.h"
#include "engine/Ref.h"
#include "framework/FightFramework.h"
#include "framework/FrameworkScreen.h"
#include "realtime/RealtimeCallbacks.h"
#include "ui/UI.h"

namespace realtime {
class RealtimeClient;
}

namespace content {

class WatchScreen : public framework::FrameworkScreen {
 public:
  static constexpr const char* kNoMatchesText = "No match is being played now";
  static constexpr const char* kNotConnectedText = "Not connected to the game's service";
  static constexpr const char* kRefusedText = "This match cannot be watched: ";
  static constexpr const char* kEndedText = "The match is over";
  static constexpr const char* kLeftText = "You stopped watching";

  // One button per line, top first; its label names the room, the players
  // and the spectators. Set by the builder.
  std::vector<engine::Ref<ui::Button>> rows;
  std::vector<engine::Ref<ui::Text>> rowTexts;
  engine::Ref<ui::Text> messageText;

  void OnShow() override;
  void DoFixedUpdate() override;
  // Watches the match of that line.
  void Watch(std::size_t row);
  void ShowMessage(const std::string& text);
  void BackToMainMenu();
  // The rooms on the lines, top first.
  const std::vector<std::string>& shown() const { return shown_; }
  void Inspect(engine::Inspector& in) const override;

  // "room-1: Ann and Bob, 2 watching" for a lobby entry.
  static std::string LineText(const realtime::RoomInfo& room);

 protected:
  void Update() override;

 private:
  void FillRows();
  std::vector<std::string> shown_;
};

// One watch of a match, from the request to the end: it waits for the
// match's setup, plays its confirmed frames as they come, and says how it
// ended on the watch screen.
class SpectatorWatch : public engine::Component, public realtime::RealtimeCallbacks {
 public:
  static constexpr const char* kMarkText = "Spectating";
  // Frames the picture stays behind the last confirmed one, so that it runs
  // smoothly while confirmations come in batches.
  static constexpr std::size_t kLagFrames = 18;
  // Frames played per step at most while catching up (ten times real time).
  static constexpr std::size_t kCatchUpFrames = 10;
  engine::Ref<framework::FightFramework> flow;
  std::string room;
  // The last frame stays this long before the watch screen says how it ended.
  double lingerSeconds = 2;

  // Stops watching and goes back to the watch screen (in the next frame).
  void Leave();
  const ReplayPlayback* playback() const { return playback_.get(); }
  // Playing, and close behind the last confirmed frame.
  bool caughtUp() const;
  // Frames played while catching up (more than one in a step).
  std::size_t framesCaughtUp() const { return framesCaughtUp_; }
  void Inspect(engine::Inspector& in) const override;

  // RealtimeCallbacks
  void OnWatchStarted(std::string_view room) override;
  void OnWatchFailed(std::int16_t code, std::string_view message) override;
  void OnMatchBegun(std::span<const std::uint8_t> setup) override;
  void OnMatchFrames(std::uint32_t firstFrame, std::span<const std::uint16_t> side1,
                     std::span<const std::uint16_t> side2) override;
  void OnWatchEnded() override;
  void OnDisconnectedFromRealtime() override;

 protected:
  void Start() override;
  void FixedUpdate() override;
  void Update() override;
  void OnDestroy() override;

 private:
  realtime::RealtimeClient* client() const;
  void EndFight();
  void Finish(const std::string& message);
  engine::Ref<ReplayPlayback> playback_;
  engine::Ref<engine::GameObject> fightHolder_;
  bool ended_ = false;  // no more frames come
  std::optional<double> playedOutAt_;
  bool finished_ = false;
  bool leaving_ = false;
  std::size_t framesCaughtUp_ = 0;
};

}  // namespace content
