/*
 * Plays a text script against an engine, turning each line into input, frames, scene lookups or
 * waits. Run reads a line and hands it to Line; key and tap lines only queue a press, and the
 * first other command, or the end of the script, sends the queue through FlushInput before going
 * on. Frame and PacedFrame run the frames and keep the sound subscription on the active scene's
 * framework. A step that fails returns false and leaves the reason in error_, which Run prints
 * with the script's name.
 */
#include "apps/fightgame/ScriptRunner.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <sstream>
#include <thread>

#include "apps/fightgame/Automation.h"
#include "framework/FightFramework.h"
#include "ui/UI.h"

namespace fightgame {

namespace {

// The cast is needed because std::isspace is undefined for negative char values. A '\r' before the
// newline is trimmed here too.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Splits off the first word; the rest keeps its inner spaces.
std::string_view Word(std::string_view& rest) {
  // "tap 10 20" gives "tap" and leaves "10 20"; the last word leaves rest empty. Callers test
  // rest.empty() to refuse extra words.
  rest = Trim(rest);
  auto end = rest.find_first_of(" \t");
  std::string_view w = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : Trim(rest.substr(end));
  return w;
}

template <class T>
bool Number(std::string_view text, T& value) {
  // The whole text must be used up, so "12abc" fails, and so does "0.5" read as an int. Empty text
  // fails too, which catches a missing argument.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

ScriptRunner::ScriptRunner(engine::Engine& engine, std::ostream& out) : engine_(engine), out_(out) { WatchFramework(); }

ScriptRunner::~ScriptRunner() {
  // The subscribed callback holds this runner's address, so it must go if the framework outlives
  // the runner. When the framework went first, the Ref gives null and there is nothing to undo.
  if (auto* fw = watchedFramework_.get()) fw->OnSoundPlayed.Unsubscribe(soundSubscription_);
}

void ScriptRunner::WatchFramework() {
  auto* fw = engine_.activeScene() ? framework::FightFramework::Find(*engine_.activeScene()) : nullptr;
  if (fw == watchedFramework_.get()) return;
  if (auto* old = watchedFramework_.get()) old->OnSoundPlayed.Unsubscribe(soundSubscription_);
  watchedFramework_ = fw;
  if (fw)
    soundSubscription_ =
        fw->OnSoundPlayed.Subscribe([this](const framework::AudioClip& c) { out_ << "sound: " << c.name << "\n"; });
}

bool ScriptRunner::Frame() {
  if (realtime_) return PacedFrame();
  // Unpaced frames move game time on without real time, so the pace origin no longer holds. Were
  // it kept, 600 such frames at 60 per second would make the next paced frame sleep about 10
  // seconds.
  pacing_ = false;
  // Checked on both sides of the frame: before it for a scene changed between frames, after it for
  // one that changed during the frame, so the new framework is heard from its next frame on.
  WatchFramework();
  engine_.Frame();
  WatchFramework();
  return !afterFrame || afterFrame();
}

bool ScriptRunner::Closed() { return Fail("the window was closed"); }

bool ScriptRunner::PacedFrame() {
  using Clock = std::chrono::steady_clock;
  // A pace that fell far behind (a slow frame, a long pause between paced
  // runs) starts afresh rather than racing to catch up.
  constexpr std::chrono::milliseconds kMaxBehind{250};
  const auto now = Clock::now();
  const auto gameElapsed = [&] {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(engine_.time().time() - paceGameOrigin_));
  };
  // At 60 frames per second, the tenth frame after the origin is due at about 167 ms. Entering 200
  // ms past the due time still catches up; at 300 ms the origin moves to now.
  if (!pacing_ || now - (paceOrigin_ + gameElapsed()) > kMaxBehind) {
    paceOrigin_ = now;
    paceGameOrigin_ = engine_.time().time();
    pacing_ = true;
  }
  WatchFramework();
  engine_.Frame();
  WatchFramework();
  const bool open = !afterFrame || afterFrame();
  // gameElapsed is read again here, now including the frame just run. A time already past returns
  // at once, which is how a short lag is made up.
  std::this_thread::sleep_until(paceOrigin_ + gameElapsed());
  return open;
}

bool ScriptRunner::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

// Plays the queued presses over two frames: all go down before the first and up before the second.
// Blank and comment lines don't end a row of presses, while "frames 0" does, for presses that must
// not share a frame.
bool ScriptRunner::FlushInput() {
  if (pending_.empty()) return true;
  auto& input = engine_.input();
  for (const Press& p : pending_) {
    if (p.pointer) {
      input.SetPointerPosition({p.x, p.y});
      input.PressPointer();
    } else {
      input.PressKey(p.key);
      if (onKey) onKey(p.key);
    }
  }
  bool open = Frame();
  // Releases run even when the first frame reported a closed window, so no key stays held in the
  // engine's input.
  for (const Press& p : pending_) {
    if (p.pointer) {
      input.ReleasePointer();
    } else {
      input.ReleaseKey(p.key);
    }
  }
  pending_.clear();
  return Frame() && open;
}

// Reads byte by byte, so the length limit applies while the line is being collected, which
// std::getline would not do. An empty line gives Line with no text, not End.
ScriptRunner::LineRead ScriptRunner::ReadLine(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  for (;;) {
    int c = std::char_traits<char>::eof();
    try {
      c = buffer->sbumpc();
    } catch (const std::exception&) {
      // A file stream reports a failed read (a directory, a device error) by throwing.
      in.setstate(std::ios::badbit);
      return LineRead::ReadError;
    }
    // A last line without a newline still counts: it is returned now, and the next call finds the
    // end with nothing collected and gives End.
    if (c == std::char_traits<char>::eof()) {
      if (in.bad()) return LineRead::ReadError;
      in.setstate(std::ios::eofbit);
      return line.empty() ? LineRead::End : LineRead::Line;
    }
    if (c == '\n') return LineRead::Line;
    if (c == '\0') return LineRead::NotText;
    // Tested only when one more byte arrives, so 4096 bytes followed by a newline pass and a
    // 4097th byte fails.
    if (line.size() == kMaxLineBytes) return LineRead::TooLong;
    line.push_back(static_cast<char>(c));
  }
}

bool ScriptRunner::Run(std::istream& script, std::string_view scriptName) {
  unreadable_ = false;
  std::string line;
  int number = 0;
  // message is taken by value because a caller may pass error_ itself, which Fail then overwrites.
  auto stop = [&](std::string message, bool unreadable) {
    unreadable_ = unreadable;
    Fail(std::move(message));
    out_ << "error: " << scriptName << ":" << number << ": " << error_ << "\n";
    out_.flush();
    return false;
  };
  if (!script) return stop("cannot read the script", true);
  for (;;) {
    const LineRead read = ReadLine(script, line);
    if (read == LineRead::End) break;
    ++number;
    if (read == LineRead::ReadError) return stop("cannot read the script: read error", true);
    if (read == LineRead::NotText) return stop("cannot read the script: it is not text (a NUL byte)", true);
    if (read == LineRead::TooLong) return stop("line longer than " + std::to_string(kMaxLineBytes) + " bytes", false);
    if (!Line(line)) return stop(error_, false);
    out_.flush();
  }
  if (!FlushInput()) {
    Closed();
    out_ << "error: " << scriptName << ": " << error_ << "\n";
    return false;
  }
  out_.flush();
  return true;
}

bool ScriptRunner::RunText(std::string_view text, std::string_view scriptName) {
  std::istringstream in{std::string(text)};
  return Run(in, scriptName);
}

bool ScriptRunner::Line(std::string_view raw) {
  // A '#' cuts the line wherever it stands, so "type //Name a#b" types just "a"; there is no
  // escape.
  if (auto hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
  std::string_view rest = Trim(raw);
  if (rest.empty()) return true;
  std::string_view cmd = Word(rest);

  if (cmd == "key") {
    std::string_view name = Word(rest);
    if (!engine::IsKeyName(name) || !rest.empty()) return Fail("unknown key '" + std::string(name) + "'");
    pending_.push_back({false, std::string(name)});
    return true;
  }
  if (cmd == "tap") {
    float x = 0, y = 0;
    std::string_view xs = Word(rest), ys = Word(rest);
    if (!Number(xs, x) || !Number(ys, y) || !rest.empty()) return Fail("tap takes two pixel coordinates: tap X Y");
    pending_.push_back({true, {}, x, y});
    return true;
  }
  if (!FlushInput()) return Closed();

  // Fetched after the flush, whose frames may have changed the scene and left an earlier pointer
  // dangling.
  engine::Scene* scene = engine_.activeScene();
  if (cmd == "frames") {
    int n = 0;
    if (!Number(Word(rest), n) || n < 0 || !rest.empty()) return Fail("frames takes a whole number: frames N");
    for (int i = 0; i < n; ++i)
      if (!Frame()) return Closed();
    return true;
  }
  if (cmd == "seconds") {
    double s = 0;
    const std::string_view seconds = Word(rest);
    // from_chars accepts "nan" and "inf", which would give a target that can't be compared or
    // reached; hence the isfinite test.
    if (!Number(seconds, s) || !std::isfinite(s) || s < 0 || !rest.empty())
      return Fail("seconds takes a number: seconds S");
    const double target = engine_.time().time() + s;
    // The small slack absorbs rounding: at 60 frames per second 0.05 s is three frames, and a sum
    // a hair short would otherwise run a fourth. The guard ends the loop when game time stands
    // still.
    for (int guard = 0; engine_.time().time() + 1e-9 < target; ++guard) {
      if (guard == kMaxFramesPerLine) return Fail("seconds " + std::string(seconds) + ": game time did not get there");
      if (!Frame()) return Closed();
    }
    return true;
  }
  if (cmd == "resize") {
    int w = 0, h = 0;
    const std::string_view ws = Word(rest);
    const std::string_view hs = Word(rest);
    if (!Number(ws, w) || !Number(hs, h) || w < 320 || h < 180 || w > 7680 || h > 4320 || !rest.empty())
      return Fail("resize takes a width and a height in pixels, from 320 x 180 to 7680 x 4320: resize W H");
    if (!resize) return Fail("resize needs a window: run with --window");
    resize(w, h);
    return Frame() ? true : Closed();
  }
  if (cmd == "screenshot") {
    const std::string file(rest);
    if (file.empty()) return Fail("screenshot takes a file: screenshot FILE");
    if (!screenshot) return Fail("screenshot needs a window: run with --window");
    std::string error;
    if (!screenshot(file, error)) return Fail(error);
    out_ << "screenshot: " << file << "\n";
    return true;
  }
  if (!scene) return Fail("no scene is loaded");
  if (cmd == "click") {
    std::string path(Word(rest));
    engine::GameObject* o = FindObject(*scene, path);
    if (!o) return Fail("no object at " + path);
    if (auto* b = o->GetComponent<ui::Button>()) {
      b->Click();
    } else if (auto* t = o->GetComponent<ui::Toggle>()) {
      t->Click();
    } else {
      return Fail(path + " has no button");
    }
    return true;
  }
  if (cmd == "type") {
    std::string path(Word(rest));
    engine::GameObject* o = FindObject(*scene, path);
    if (!o) return Fail("no object at " + path);
    auto* field = o->GetComponent<ui::InputField>();
    if (!field) return Fail(path + " has no text input");
    field->SetText(std::string(rest));
    return true;
  }
  if (cmd == "print") {
    std::string_view path = Word(rest), prop = Word(rest);
    if (path.empty() || !rest.empty()) return Fail("print takes a path and at most one property");
    return Print(path, prop, false, {});
  }
  if (cmd == "expect") {
    std::string_view path = Word(rest), prop = Word(rest);
    if (path.empty() || prop.empty()) return Fail("expect takes a path, a property and a value");
    return Print(path, prop, true, rest);
  }
  if (cmd == "wait") {
    std::string_view path = Word(rest), prop = Word(rest);
    // The last word is the time-out when a value comes before it.
    double seconds = kDefaultWaitSeconds;
    std::string_view value = rest;
    // "Bye 0.05" splits into the value "Bye" and 0.05 seconds, while a lone "6" is the value with
    // the default time-out. A value of several words that ends in a number needs an explicit
    // time-out after it.
    if (auto space = rest.find_last_of(" \t"); space != std::string_view::npos) {
      double given = 0;
      // "NaN" or "Infinity" is a value the inspector prints, never a time-out.
      if (Number(Trim(rest.substr(space)), given) && !std::isnan(given) && !std::isinf(given)) {
        if (given <= 0 || given > kMaxWaitSeconds)
          return Fail("wait takes a time-out above 0 seconds and up to " + std::to_string(kMaxWaitSeconds));
        seconds = given;
        value = Trim(rest.substr(0, space));
      }
    }
    if (path.empty() || prop.empty() || value.empty())
      return Fail("wait takes a path, a property, a value and a time-out: wait PATH PROP VALUE [SECONDS]");
    return Wait(path, prop, value, seconds);
  }
  if (cmd == "wait-file") {
    const std::string_view file = Word(rest), timeout = Word(rest);
    double seconds = kDefaultWaitSeconds;
    if (file.empty() || !rest.empty() || (!timeout.empty() && !Number(timeout, seconds)))
      return Fail("wait-file takes a file and a time-out: wait-file FILE [SECONDS]");
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(seconds > 0 && seconds <= kMaxWaitSeconds))
      return Fail("wait-file takes a time-out above 0 seconds and up to " + std::to_string(kMaxWaitSeconds));
    return WaitForFile(std::string(file), seconds);
  }
  if (cmd == "dump") {
    out_ << DumpScene(engine_);
    return true;
  }
  if (cmd == "option") {
    int side = 0, value = 0;
    // The session carries a signed 8-bit value, so nothing else ever reaches the hook.
    if (!Number(Word(rest), side) || (side != 1 && side != 2) || !Number(Word(rest), value) || value < -128 ||
        value > 127 || !rest.empty())
      return Fail("option takes a side (1 or 2) and a value from -128 to 127: option SIDE VALUE");
    auto* fw = framework::FightFramework::Find(*scene);
    if (!fw || !fw->currentScreen()) return Fail("option needs a framework screen to be shown");
    fw->currentScreen()->SelectOption(value, side);
    return true;
  }
  return Fail("unknown command '" + std::string(cmd) + "'");
}

// Runs frames until the property equals the expected value. The time-out counts real time, not
// game time, as the change may come from another process.
bool ScriptRunner::Wait(std::string_view path, std::string_view prop, std::string_view expected, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // What the property said last, for the failure message; the object or the
  // component may not exist yet (a screen still to come, a scene still loading).
  auto read = [&]() -> std::optional<std::string> {
    engine::Scene* scene = engine_.activeScene();
    engine::GameObject* o = scene ? FindObject(*scene, path) : nullptr;
    return o ? ReadProperty(*o, prop) : std::nullopt;
  };
  std::optional<std::string> value = read();
  // The value is tested before the deadline, so a match on the last frame still passes and a value
  // that already matches costs no frame.
  while (!(value && SameValue(*value, expected))) {
    if (Clock::now() >= deadline) {
      std::ostringstream seconds_text;
      seconds_text << seconds;
      return Fail("wait timed out after " + seconds_text.str() + " s: " + std::string(path) + " " + std::string(prop) +
                  " is " + (value ? "'" + *value + "'" : std::string("not there")) + ", expected '" +
                  std::string(Trim(expected)) + "'");
    }
    // Paced even without SetRealtime; unpaced frames would race through game time while real time
    // hardly moved.
    if (!PacedFrame()) return Closed();
    value = read();
  }
  out_ << std::string(path) << " " << std::string(prop) << " = " << *value << "\n";
  return true;
}

bool ScriptRunner::WaitForFile(const std::string& file, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::error_code error;
  // The error_code form doesn't throw; a path that can't be checked counts as not there and is
  // tried again after the next frame.
  while (!std::filesystem::exists(file, error)) {
    if (Clock::now() >= deadline) {
      std::ostringstream seconds_text;
      seconds_text << seconds;
      return Fail("wait-file timed out after " + seconds_text.str() + " s: there is no " + file);
    }
    if (!PacedFrame()) return Closed();
  }
  out_ << "file " << file << " is there\n";
  return true;
}

bool ScriptRunner::Print(std::string_view path, std::string_view prop, bool expect, std::string_view expected) {
  // Relies on Line having refused a null scene just before, with no frame in between.
  engine::GameObject* o = FindObject(*engine_.activeScene(), path);
  if (!o) return Fail("no object at " + std::string(path));
  if (prop.empty()) {
    for (const Property& p : Properties(*o)) out_ << path << " " << p.name << " = " << p.value << "\n";
    return true;
  }
  auto value = ReadProperty(*o, prop);
  if (!value) return Fail(std::string(path) + " has no property " + std::string(prop));
  out_ << path << " " << prop << " = " << *value << "\n";
  if (expect && !SameValue(*value, expected))
    return Fail("expect failed: " + std::string(path) + " " + std::string(prop) + " is '" + *value + "', expected '" +
                std::string(Trim(expected)) + "'");
  return true;
}

}  // namespace fightgame
