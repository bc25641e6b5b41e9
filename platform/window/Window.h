#pragma once
// The game's window: an SDL2 window with an OpenGL 3.3 core context, its
// event pump (keys through the bindings, pointer, typing, game controllers,
// resize, focus, fullscreen) and the frame it draws: the scene, the UI, the
// developer overlay, then a swap. Dear ImGui's context and its SDL2 and
// OpenGL3 backends live here.
#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/Bindings.h"
#include "window/DevOverlay.h"

struct SDL_Window;
typedef struct _SDL_GameController SDL_GameController;

namespace engine {
class Engine;
}
namespace gl {
class SceneRenderer;
}
namespace uidraw {
class UiDrawer;
}

namespace window {

struct WindowSettings {
  std::string title = "fightgame";
  glm::ivec2 size{1280, 720};
  bool vsync = true;
  bool fullscreen = false;
  // SDL falls back to its offscreen driver when there is no display. That is
  // what scripts and screenshots want; a player would get a window nobody
  // sees, so without this the fallback is refused as "no display". Naming
  // the driver in SDL_VIDEODRIVER counts as asking for it.
  bool allowOffscreen = false;
};

class Window {
 public:
  // Null, with a one-line reason, when there is no display or no OpenGL 3.3.
  static std::unique_ptr<Window> Open(const WindowSettings& settings, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void SetBindings(const Bindings& bindings);

  // Reads every pending event. With `deviceInput` off (a script plays the
  // game), keys, pointer and controllers reach nothing: the window still
  // resizes, closes and toggles fullscreen.
  void PumpEvents(engine::Engine& engine, bool deviceInput);

  // Draws the frame and shows it.
  void DrawFrame(engine::Engine& engine);
  // Draws the frame again and writes it as a PNG; false with the reason when
  // the picture cannot be read or the file cannot be written.
  bool Screenshot(engine::Engine& engine, const std::filesystem::path& file, std::string& error);

  bool closeRequested() const { return closeRequested_; }
  bool focused() const { return focused_; }
  bool minimized() const { return minimized_; }
  bool fullscreen() const { return fullscreen_; }
  void SetFullscreen(bool on);
  glm::ivec2 windowSize() const;
  std::uint32_t id() const;  // SDL's window id, as its window events carry it
  glm::ivec2 drawableSize() const;
  void Resize(glm::ivec2 size);

  DevOverlay& overlay() { return overlay_; }
  // Called with "f8", "f9" or "f10" when the player presses one (sound keys).
  std::function<void(std::string_view)> onHotkey;
  // Short messages for the player (a controller unplugged), shown for a few
  // seconds and handed to the caller's log.
  void Notify(std::string message);
  std::vector<std::string> TakeNotices();
  // A line shown in the middle of the window while set ("Paused").
  void SetBanner(std::string text) { banner_ = std::move(text); }
  // Warnings from opening (a font that did not load).
  const std::vector<std::string>& openWarnings() const { return openWarnings_; }

 private:
  Window() = default;
  void HandleKey(engine::Engine& engine, int keycode, bool down, bool repeat, bool alt, bool deviceInput);
  void HandleButton(engine::Engine& engine, int instance, int button, bool down);
  void HandleStick(engine::Engine& engine, int instance, int axis, int value);
  void AddController(int deviceIndex);
  void RemoveController(engine::Engine& engine, int instance);
  void Press(engine::Engine& engine, const std::string& key, bool down);
  void ReleaseAll(engine::Engine& engine);
  void Render(engine::Engine& engine, std::vector<std::uint8_t>* capture, glm::ivec2& captured);
  void UpdateLayout();

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool imguiSdl_ = false, imguiGl_ = false, ownsSdl_ = false;
  std::unique_ptr<gl::SceneRenderer> renderer_;
  std::unique_ptr<uidraw::UiDrawer> drawer_;
  DevOverlay overlay_;
  Bindings bindings_ = Bindings::Defaults();
  struct Controller {
    SDL_GameController* handle = nullptr;
    int instance = -1;
    int side = 1;
    std::string name;
    int stickX = 0, stickY = 0;  // the left stick as a d-pad: -1, 0 or 1 on each axis
  };
  std::vector<Controller> controllers_;
  std::vector<std::string> held_;  // engine keys the window pressed and has not released
  bool pointerPressed_ = false;    // the window pressed the pointer and has not released it
  struct Notice {
    std::string text;
    std::uint64_t until;
  };
  std::vector<Notice> shown_;
  std::vector<std::string> fresh_;
  std::vector<std::string> openWarnings_;
  std::string banner_;
  std::uint64_t lastFrameTicks_ = 0;
  bool closeRequested_ = false, focused_ = true, minimized_ = false, fullscreen_ = false;
};

// The engine key name of an SDL key ("left", "return", "a", "7"), or empty.
std::string EngineKeyName(int sdlKeycode);

}  // namespace window
