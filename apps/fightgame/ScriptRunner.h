#pragma once
// Plays an automation script against a running engine: one command a line,
// '#' starts a comment. See docs/automation.md.
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"

namespace fightgame {

class ScriptRunner {
 public:
  ScriptRunner(engine::Engine& engine, std::ostream& out);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs every line; stops at the first failed expect or bad line, prints
  // why to the output and returns false.
  bool Run(std::istream& script, std::string_view scriptName = "script");
  bool RunText(std::string_view text, std::string_view scriptName = "script");

  // One frame, with sound lines for the framework of the active scene.
  void Frame();
  const std::string& lastError() const { return error_; }

 private:
  bool Line(std::string_view line);
  bool Fail(std::string message);
  void FlushInput();
  void WatchFramework();
  bool Print(std::string_view path, std::string_view prop, bool expect, std::string_view expected);

  engine::Engine& engine_;
  std::ostream& out_;
  std::string error_;
  struct Press {
    bool pointer;
    std::string key;
    float x = 0, y = 0;
  };
  std::vector<Press> pending_;
  const void* watchedFramework_ = nullptr;
  int soundSubscription_ = 0;
};

}  // namespace fightgame
