// The window on SDL's offscreen driver (no X server needed), and the bindings.
#include "window/Window.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "services/Preferences.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("window-test-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

std::unique_ptr<window::Window> OpenOffscreen() {
  std::string error;
  auto w = window::Window::Open({.size = {320, 180}, .vsync = false}, error);
  EXPECT_TRUE(w) << error;
  return w;
}

void SendKey(SDL_Keycode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = code;
  SDL_PushEvent(&e);
}

TEST(Window, ScreenshotIsAPngOfTheWindowsSize) {
  auto w = OpenOffscreen();
  ASSERT_TRUE(w);
  engine::Engine engine;
  engine.CreateScene("empty");
  w->DrawFrame(engine);
  TempDir dir;
  std::string error;
  ASSERT_TRUE(w->Screenshot(engine, dir.path / "shot.png", error)) << error;
  std::ifstream png(dir.path / "shot.png", std::ios::binary);
  std::string header(24, '\0');
  png.read(header.data(), 24);
  EXPECT_EQ(header.substr(1, 3), "PNG");
  auto be32 = [&](int at) {
    return (static_cast<unsigned char>(header[at]) << 24) | (static_cast<unsigned char>(header[at + 1]) << 16) |
           (static_cast<unsigned char>(header[at + 2]) << 8) | static_cast<unsigned char>(header[at + 3]);
  };
  const glm::ivec2 size = w->drawableSize();
  EXPECT_EQ(be32(16), size.x);
  EXPECT_EQ(be32(20), size.y);
}

// The developer overlay asks the panels the game hands it for their fields in
// every frame it shows, and never while hidden.
TEST(Window, TheOverlayAsksItsPanelsOnlyWhileShown) {
  auto w = OpenOffscreen();
  ASSERT_TRUE(w);
  engine::Engine engine;
  engine.CreateScene("empty");
  int asked = 0;
  w->overlay().AddPanel({"Figures", [&asked](engine::Engine&, engine::Inspector& in) {
                           ++asked;
                           in("frames", 3);
                         }});
  w->DrawFrame(engine);
  EXPECT_EQ(asked, 0);
  w->overlay().visible = true;
  w->DrawFrame(engine);
  w->DrawFrame(engine);
  EXPECT_EQ(asked, 2);
}

// From the smallest window to full HD the overlay stays below the life bars
// (the top tenth), left of where side 1's fighter starts (a fifth of the way
// in), inside the window, and on less than a fifth of it; its text grows with it.
TEST(Window, TheOverlayDocksClearOfTheLifeBarsAndSideOne) {
  float lastScale = 0;
  for (const auto& [w, h] : {std::pair{640.f, 360.f}, {1280.f, 720.f}, {1920.f, 1080.f}}) {
    const window::OverlayPlacement p = window::PlaceOverlay(w, h);
    EXPECT_GE(p.x, 0) << w;
    EXPECT_GT(p.y, 0.12f * h) << w;
    EXPECT_LE(p.y + p.height, h) << w;
    EXPECT_LT(p.x + p.width, 0.2f * w) << w;
    EXPECT_LT(p.width * p.height, 0.2f * w * h) << w;
    EXPECT_GT(p.fontScale, lastScale) << w;
    lastScale = p.fontScale;
  }
}

TEST(Window, UnwritableScreenshotPathIsAnErrorNotAFile) {
  auto w = OpenOffscreen();
  ASSERT_TRUE(w);
  engine::Engine engine;
  engine.CreateScene("empty");
  TempDir dir;
  std::string error;
  EXPECT_FALSE(w->Screenshot(engine, dir.path / "no-such-folder" / "shot.png", error));
  EXPECT_NE(error.find("cannot write the screenshot"), std::string::npos) << error;
  EXPECT_FALSE(w->Screenshot(engine, dir.path, error));  // a folder
}

TEST(Window, TinyAndRestoredSizesKeepDrawing) {
  auto w = OpenOffscreen();
  ASSERT_TRUE(w);
  engine::Engine engine;
  engine.CreateScene("empty");
  for (glm::ivec2 size : {glm::ivec2(1, 1), glm::ivec2(0, 0), glm::ivec2(640, 360)}) {
    w->Resize(size);
    w->PumpEvents(engine, true);
    w->DrawFrame(engine);
  }
  EXPECT_GE(w->windowSize().x, 1);

  // F11 and Alt+Enter switch fullscreen (or say why not); drawing goes on either way.
  SendKey(SDLK_F11, true);
  w->PumpEvents(engine, true);
  w->DrawFrame(engine);
  const bool afterF11 = w->fullscreen();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_RETURN;
  e.key.keysym.mod = KMOD_LALT;
  SDL_PushEvent(&e);
  w->PumpEvents(engine, true);
  w->DrawFrame(engine);
  EXPECT_NE(w->fullscreen(), afterF11);
  EXPECT_FALSE(engine.input().KeyHeld("return"));  // Alt+Enter is the window's, not the game's
}

TEST(Window, KeysReachTheEngineThroughTheBindings) {
  auto w = OpenOffscreen();
  ASSERT_TRUE(w);
  engine::Engine engine;
  engine.CreateScene("empty");
  window::Bindings b = window::Bindings::Defaults();
  b.sides[0].keys[2] = "Q";  // side 1's first attack moves from Z to Q
  w->SetBindings(b);

  SendKey(SDLK_q, true);
  SendKey(SDLK_z, true);  // no longer an attack, and not passed on as "z"
  SendKey(SDLK_LEFT, true);
  SendKey(SDLK_m, true);  // bound to nothing: passed on by its own name
  w->PumpEvents(engine, true);
  EXPECT_TRUE(engine.input().KeyHeld("z"));
  EXPECT_TRUE(engine.input().KeyHeld("left"));
  EXPECT_TRUE(engine.input().KeyHeld("m"));
  SendKey(SDLK_q, false);
  w->PumpEvents(engine, true);
  EXPECT_FALSE(engine.input().KeyHeld("z"));

  // With a script playing, the devices reach nothing, and the window going
  // to the background leaves the script's own presses alone.
  engine.input().PressPointer();
  engine.input().PressKey("j");
  SendKey(SDLK_x, true);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.windowID = w->id();
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&focus);
  w->PumpEvents(engine, false);
  EXPECT_FALSE(engine.input().KeyHeld("x"));
  EXPECT_TRUE(engine.input().PointerHeld());
  EXPECT_TRUE(engine.input().KeyHeld("j"));
}

TEST(Window, AControllerPlaysItsSideAndUnpluggingItIsAMessage) {
  auto w = OpenOffscreen();
  ASSERT_TRUE(w);
  engine::Engine engine;
  engine.CreateScene("empty");
  // The offscreen window never has the focus, and SDL keeps pads quiet for unfocused windows.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "test pad";
  desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  w->PumpEvents(engine, true);
  auto notices = w->TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "controller 'test pad' plays side 1");

  SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_TRUE(stick);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  w->PumpEvents(engine, true);
  EXPECT_TRUE(engine.input().KeyHeld("z"));  // side 1's first attack
  EXPECT_TRUE(engine.input().KeyHeld("right"));
  // The left stick pushed up works as the d-pad's up (side 1's stance change).
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -30000);
  w->PumpEvents(engine, true);
  EXPECT_TRUE(engine.input().KeyHeld("up"));
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -12000);  // between the two marks: still held
  w->PumpEvents(engine, true);
  EXPECT_TRUE(engine.input().KeyHeld("up"));
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, 0);
  w->PumpEvents(engine, true);
  EXPECT_FALSE(engine.input().KeyHeld("up"));

  // Pulled out with its buttons held: a message, and nothing stays pressed.
  SDL_JoystickDetachVirtual(index);
  w->PumpEvents(engine, true);
  notices = w->TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "controller 'test pad' of side 1 was unplugged");
  EXPECT_FALSE(engine.input().KeyHeld("z"));
  EXPECT_FALSE(engine.input().KeyHeld("right"));
  w->DrawFrame(engine);
}

TEST(Bindings, CorruptSettingsFallBackToTheDefaultsWithAWarning) {
  struct Case {
    const char* setting;
    const char* value;
    bool falls_back;
  };
  const Case cases[] = {
      {"keys.side1.button1", "Q", false},
      {"keys.side1.button1", "NoSuchKey", true},
      {"keys.side2.left", "Left", true},  // side 1 already plays on Left
      {"pad.side1.block", "dpdown", false},
      {"pad.side1.block", "trigger-ish", true},
      {"keys.side1.block", "", true},
      // The sidestep's own binding: a free key is taken, a key of another action or of the window is not.
      {"keys.side1.sidestep", "B", false},
      {"keys.side2.sidestep", "Space", true},  // side 1 sidesteps on Space
      {"keys.side1.sidestep", "X", true},      // side 1's second attack button
      {"keys.side1.sidestep", "Escape", true},
      {"keys.side2.sidestep", "F1", true},
      {"pad.side1.sidestep", "leftshoulder", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    services::Preferences prefs(dir.path / "preferences.json");
    prefs.SetString(c.setting, c.value);
    std::vector<std::string> warnings;
    const window::Bindings b = window::LoadBindings(prefs, warnings);
    EXPECT_EQ(warnings.size(), c.falls_back ? 1u : 0u) << c.setting << "=" << c.value;
    if (c.falls_back) {
      EXPECT_EQ(b.sides[0].keys, window::Bindings::Defaults().sides[0].keys) << c.setting;
      EXPECT_NE(warnings.front().find(c.setting), std::string::npos) << warnings.front();
    }
  }
  // A number where a name belongs is corrupt too.
  TempDir dir;
  services::Preferences prefs(dir.path / "preferences.json");
  prefs.SetInt("keys.side2.button4", 7);
  std::vector<std::string> warnings;
  window::LoadBindings(prefs, warnings);
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
