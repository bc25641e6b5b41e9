#pragma once
// Plays an automation script against a running engine: one command a line,
// '#' starts a comment. See docs/automation.md.
#include <chrono>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "framework/FightFramework.h"

namespace fightgame {

class ScriptRunner {
 public:
  ScriptRunner(engine::Engine& engine, std::ostream& out);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs every line; stops at the first failed expect or bad line, prints
  // why to the output and returns false. A script that cannot be read as text
  // (a read error, a NUL byte) stops the same way and sets unreadable().
  bool Run(std::istream& script, std::string_view scriptName = "script");
  bool RunText(std::string_view text, std::string_view scriptName = "script");

  // One frame, with sound lines for the framework of the active scene; false
  // when the window it is drawn in was closed.
  bool Frame();
  const std::string& lastError() const { return error_; }
  // The last Run stopped because the script itself could not be read.
  bool unreadable() const { return unreadable_; }

  // Real-time pacing: every frame waits until as much real time has passed
  // as game time, so that a script meets other processes (the services,
  // another game) at their own speed. `wait` paces its frames either way.
  void SetRealtime(bool realtime) { realtime_ = realtime; }
  // In a window: called after every frame to draw it and read the window's
  // events; false when the window was closed, which ends the script.
  std::function<bool()> afterFrame;
  // Takes the `screenshot FILE` command (a PNG of the frame just drawn); a
  // headless run has none and the command fails.
  std::function<bool(const std::string& file, std::string& error)> screenshot;
  // Takes the `resize W H` command (the window's size in pixels); a headless
  // run has none and the command fails.
  std::function<void(int width, int height)> resize;

  // Sees every key the script presses, as it goes down (the window's own
  // keys, such as f1 for the developer overlay).
  std::function<void(std::string_view key)> onKey;

  // What `wait` allows when the line gives no time-out.
  static constexpr double kDefaultWaitSeconds = 10;
  // The longest time-out a `wait` line may give (a day).
  static constexpr int kMaxWaitSeconds = 86400;
  // Frames one `seconds` line may run before it fails (game time standing still).
  static constexpr int kMaxFramesPerLine = 10'000'000;
  // The longest line a script may have; a longer one is a bad line, so that
  // an endless stream cannot be read into memory as one line.
  static constexpr std::size_t kMaxLineBytes = 4096;

 private:
  bool Line(std::string_view line);
  bool Fail(std::string message);
  bool FlushInput();
  void WatchFramework();
  bool Print(std::string_view path, std::string_view prop, bool expect, std::string_view expected);
  bool Wait(std::string_view path, std::string_view prop, std::string_view expected, double seconds);
  bool WaitForFile(const std::string& file, double seconds);
  bool PacedFrame();
  bool Closed();

  enum class LineRead { Line, End, TooLong, NotText, ReadError };
  static LineRead ReadLine(std::istream& in, std::string& line);

  engine::Engine& engine_;
  std::ostream& out_;
  std::string error_;
  bool unreadable_ = false;
  struct Press {
    bool pointer;
    std::string key;
    float x = 0, y = 0;
  };
  std::vector<Press> pending_;
  // A Ref, not an address: the next scene's framework may be made where the
  // last one was freed, and must be subscribed to all the same.
  engine::Ref<framework::FightFramework> watchedFramework_;
  bool realtime_ = false;
  bool pacing_ = false;  // the last frame was paced: the origin below still holds
  std::chrono::steady_clock::time_point paceOrigin_;
  double paceGameOrigin_ = 0;
  int soundSubscription_ = 0;
};

}  // namespace fightgame
