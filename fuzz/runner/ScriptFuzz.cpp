// Automation scripts against a small scene: a canvas with a button, a text, a text input
// and a hidden object, and a framework showing a screen. Lines that would run for long
// (many frames, much game time, real-time waits) are left out, so every run stays short;
// everything else reaches the runner as written.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "apps/fightgame/ScriptRunner.h"
#include "engine/Engine.h"
#include "framework/FightFramework.h"
#include "ui/UI.h"

namespace {

constexpr int kMaxFrames = 20;        // per frames line
constexpr double kMaxSeconds = 0.25;  // per seconds line
constexpr double kMaxWaitSeconds = 0.02;
constexpr std::size_t kMaxLines = 64;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits off the first word, as the runner does.
std::string_view Word(std::string_view& rest) {
  rest = Trim(rest);
  const auto end = rest.find_first_of(" \t");
  const std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : Trim(rest.substr(end));
  return word;
}

template <class T>
bool Parses(std::string_view text, T& value) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && p == text.data() + text.size();
}

// Whether a line may run without taking long; lines the runner refuses pass.
bool Short(std::string_view line) {
  if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  line = Trim(line);
  std::string_view rest = line;
  const std::string_view cmd = Word(rest);
  if (cmd == "frames") {
    int n = 0;
    return !Parses(rest, n) || n <= kMaxFrames;
  }
  if (cmd == "seconds") {
    double s = 0;
    return !Parses(rest, s) || !(s > kMaxSeconds);
  }
  if (cmd == "wait") {
    // Only a time-out so short that it is over in a frame or two, or one the runner refuses.
    Word(rest);  // the path
    Word(rest);  // the property
    const auto space = rest.find_last_of(" \t");
    double given = 0;
    if (space == std::string_view::npos || !Parses(Trim(rest.substr(space)), given)) return false;
    if (!std::isfinite(given)) return false;  // a value, and the default time-out would apply
    return given <= kMaxWaitSeconds || given > fightgame::ScriptRunner::kMaxWaitSeconds;
  }
  return true;
}

void BuildScene(engine::Scene& s) {
  auto& root = s.CreateObject("Canvas");
  auto& title = s.CreateObject("Title", &root.transform()).AddComponent<ui::Text>();
  title.text = "Hello";
  auto& group = s.CreateObject("Group", &root.transform()).AddComponent<ui::ControlGroup>();
  auto& ok = s.CreateObject("OkButton", &group.transform()).AddComponent<ui::Button>();
  ok.onClick.Subscribe([&title] { title.text = "clicked"; });
  s.CreateObject("Name", &root.transform()).AddComponent<ui::InputField>();
  s.CreateObject("Hidden", &root.transform()).SetActive(false);
  auto& flow = s.CreateObject("FightFramework").AddComponent<framework::FightFramework>();
  flow.screens[framework::ScreenId::MainMenu] = {
      "MainMenu", [](engine::Scene& sc) -> framework::FrameworkScreen& {
        return sc.CreateObject("MainMenu").AddComponent<framework::FrameworkScreen>();
      }};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string script;
  std::size_t lines = 0;
  while (!text.empty() && lines < kMaxLines) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lines;
    if (Short(line)) script.append(line).push_back('\n');
  }

  engine::Engine engine;
  engine.catalog().Add("menu", 0, BuildScene);
  engine.LoadScene("menu");
  if (auto* flow = framework::FightFramework::Find(*engine.activeScene())) {
    flow->ShowScreen(framework::ScreenId::MainMenu);
  }
  std::ostringstream out;
  fightgame::ScriptRunner runner(engine, out);
  // A script that stops says why, and names its line.
  if (!runner.RunText(script) &&
      (runner.lastError().empty() || out.str().find("error: script:") == std::string::npos)) {
    __builtin_trap();
  }
  return 0;
}
