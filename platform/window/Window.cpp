/*
 * Opens the SDL window with its OpenGL context, turns SDL events into engine input, and draws and
 * shows frames. PumpEvents sends each event to a handler; keys, pad buttons and the left stick all
 * end in Press, which talks to the engine's input and remembers what is held so that ReleaseAll
 * can undo it. The interface drawer gets its own events beside that, and its letterbox maps both
 * the mouse and the world's viewport. Render draws the scene first and the Dear ImGui content over
 * it, for plain frames and screenshots alike. Open must build things in a fixed order, and the
 * destructor takes them down again from whatever point Open reached.
 */
#include "window/Window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "engine/Engine.h"
#include "window/Renderers.h"

namespace window {

namespace {

// How long a notice stays on screen.
constexpr std::uint64_t kNoticeMs = 4000;

// Finds the engine key for a pad button. Start and Back are answered before the bindings are
// searched, so a binding to either has no effect here. The first matching action wins, and a
// button bound to nothing gives an empty name, which the caller ignores.
std::string ControllerKey(const SideBindings& side, int sideNumber, SDL_GameControllerButton button) {
  if (button == SDL_CONTROLLER_BUTTON_START) return "return";
  if (button == SDL_CONTROLLER_BUTTON_BACK) return "escape";
  for (std::size_t a = 0; a < kActions.size(); ++a)
    if (SDL_GameControllerGetButtonFromString(side.buttons[a].c_str()) == button)
      return std::string(EngineKey(sideNumber, a));
  return {};
}

}  // namespace

std::string EngineKeyName(int code) {
  // SDL's codes for letters and digits are their character codes, so the cast alone gives the
  // name: code 97 becomes "a".
  if (code >= SDLK_a && code <= SDLK_z) return std::string(1, static_cast<char>(code));
  if (code >= SDLK_0 && code <= SDLK_9) return std::string(1, static_cast<char>(code));
  switch (code) {
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_SPACE: return "space";
    case SDLK_RETURN: return "return";
    case SDLK_KP_ENTER: return "enter";
    case SDLK_ESCAPE: return "escape";
    case SDLK_TAB: return "tab";
    case SDLK_BACKSPACE: return "backspace";
    case SDLK_DELETE: return "delete";
    case SDLK_LSHIFT: return "left shift";
    case SDLK_RSHIFT: return "right shift";
    default: return {};
  }
}

// Each early return destroys the half-built window, so the members must record exactly what has
// been started; the destructor goes by them.
std::unique_ptr<Window> Window::Open(const WindowSettings& settings, std::string& error) {
  std::unique_ptr<Window> w(new Window());
  gl::PreferThreadedDriver();
  // With no display server named, go straight to the offscreen driver (or
  // refuse) rather than let SDL probe for one and print its complaints.
  const bool displayNamed = SDL_getenv("DISPLAY") || SDL_getenv("WAYLAND_DISPLAY") || SDL_getenv("SDL_VIDEODRIVER");
  if (!displayNamed) {
    if (!settings.allowOffscreen) {
      error = "no display";
      return nullptr;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    error = std::string("no display: ") + SDL_GetError();
    return nullptr;
  }
  // Set as soon as SDL has started, so that a failure further down still shuts the subsystems,
  // while a failed start above does not.
  w->ownsSdl_ = true;
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  // A named display does not prove that SDL reached it, so the driver it really chose is checked
  // as well. Naming the driver in the environment is accepted as a request for it.
  if ((driver == "offscreen" || driver == "dummy") && !settings.allowOffscreen && !SDL_getenv("SDL_VIDEODRIVER")) {
    error = "no display";
    return nullptr;
  }
  // SDL applies these attributes when the window and context are created, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w->window_ = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                std::max(settings.size.x, 1), std::max(settings.size.y, 1), flags);
  if (!w->window_) {
    error = std::string("no window: ") + SDL_GetError();
    return nullptr;
  }
  w->fullscreen_ = settings.fullscreen;
  // The context must exist and be current before the swap interval, the renderer and the Dear
  // ImGui backend below, which all work on the current context.
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (!w->context_) {
    error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(w->window_, w->context_);
  // Adaptive vsync where the driver has it, plain vsync otherwise.
  if (settings.vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
  if (!settings.vsync) SDL_GL_SetSwapInterval(0);

  w->renderer_ = gl::SceneRenderer::Create(error);
  if (!w->renderer_) {
    error = "no OpenGL 3.3: " + error;
    return nullptr;
  }

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the overlay keeps no layout file
  ImGui::StyleColorsDark();
  std::string warning;
  w->drawer_ = std::make_unique<uidraw::UiDrawer>(warning);
  // Pictures with pixels of their own are drawn from the renderer's textures, in the same context.
  w->drawer_->textureFor = [renderer = w->renderer_.get()](const render::TexturePtr& texture) {
    return renderer->TextureHandle(texture);
  };
  if (!warning.empty()) w->openWarnings_.push_back(warning);
  // The two results are kept apart because one backend may start and the other fail; the
  // destructor then shuts down just the one that runs.
  w->imguiSdl_ = ImGui_ImplSDL2_InitForOpenGL(w->window_, w->context_);
  w->imguiGl_ = ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!w->imguiSdl_ || !w->imguiGl_) {
    error = "no OpenGL 3.3: the interface drawing did not start";
    return nullptr;
  }
  w->UpdateLayout();
  // Starts the frame clock at the end of opening, so the first frame's time does not count from
  // SDL's start.
  w->lastFrameTicks_ = SDL_GetTicks64();
  return w;
}

// Also runs for a window that Open gave up on, hence the tests. The backends shut down while both
// the Dear ImGui and the GL contexts exist, and the GL context goes before the SDL window it was
// made for.
Window::~Window() {
  gl::KeepDriversLoaded();
  for (auto& c : controllers_) SDL_GameControllerClose(c.handle);
  if (imguiGl_) ImGui_ImplOpenGL3_Shutdown();
  if (imguiSdl_) ImGui_ImplSDL2_Shutdown();
  if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
  drawer_.reset();
  renderer_.reset();  // its GL objects go while the context is still there
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  if (ownsSdl_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
}

void Window::SetBindings(const Bindings& bindings) { bindings_ = bindings; }

glm::ivec2 Window::windowSize() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return {w, h};
}

std::uint32_t Window::id() const { return SDL_GetWindowID(window_); }

// The size in pixels, which on a high-density display can exceed the window size: a window of 1280
// x 720 units may have 2560 x 1440 pixels. Mouse positions and the layout use window units, the
// viewport and captures use pixels.
glm::ivec2 Window::drawableSize() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return {w, h};
}

// Lays out at once rather than waiting for SDL's size event, so a frame drawn before the next pump
// already fits.
void Window::Resize(glm::ivec2 size) {
  SDL_SetWindowSize(window_, std::max(size.x, 1), std::max(size.y, 1));
  UpdateLayout();
}

// At least 1 x 1, so the layout is never handed an empty window.
void Window::UpdateLayout() { drawer_->SetWindowSize(glm::max(windowSize(), glm::ivec2(1))); }

// The flag changes just on success, so after a refusal it still tells the real state and the next
// toggle asks for the same change again.
void Window::SetFullscreen(bool on) {
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) {
    fullscreen_ = on;
  } else {
    Notify(std::string("fullscreen is not available: ") + SDL_GetError());
  }
  UpdateLayout();
}

// Keeps two copies with separate lives: one stays on screen until its deadline, the other waits
// for TakeNotices. The move has to come second, as it empties the message.
void Window::Notify(std::string message) {
  shown_.push_back({message, SDL_GetTicks64() + kNoticeMs});
  fresh_.push_back(std::move(message));
}

std::vector<std::string> Window::TakeNotices() { return std::exchange(fresh_, {}); }

// Single way in for key presses from the keyboard and the pads. A key is listed as held once
// however often it is pressed, so one release clears it. An empty name, meaning an unmapped key or
// button, does nothing.
void Window::Press(engine::Engine& engine, const std::string& key, bool down) {
  if (key.empty()) return;
  if (down) {
    engine.input().PressKey(key);
    if (std::find(held_.begin(), held_.end(), key) == held_.end()) held_.push_back(key);
  } else {
    engine.input().ReleaseKey(key);
    std::erase(held_, key);
  }
}

// Lets go of what the window itself pressed, for moments when the matching release events may not
// arrive, such as lost focus or an unplugged pad.
void Window::ReleaseAll(engine::Engine& engine) {
  for (const auto& key : held_) engine.input().ReleaseKey(key);
  held_.clear();
  // Only what the window pressed: a script's own presses are not the window's to undo.
  if (pointerPressed_) engine.input().ReleasePointer();
  pointerPressed_ = false;
}

// Handles a key in stages: the window's own keys, then the interface, then the bindings. The test
// of deviceInput comes after the first stage, so that fullscreen, the overlay and the sound keys
// work while a script plays.
void Window::HandleKey(engine::Engine& engine, int code, bool down, bool repeat, bool alt, bool deviceInput) {
  // The window's own keys first; they never reach the game.
  if (down && !repeat && (code == SDLK_F11 || (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER)))) {
    SetFullscreen(!fullscreen_);
    return;
  }
  if (code == SDLK_F1) {
    if (down && !repeat) overlay_.visible = !overlay_.visible;
    return;
  }
  if (code == SDLK_F8 || code == SDLK_F9 || code == SDLK_F10) {
    // Repeats are not filtered here, so holding one of these keys calls the hotkey again and
    // again, unlike F1 and F11.
    if (down && onHotkey) onHotkey(code == SDLK_F8 ? "f8" : code == SDLK_F9 ? "f9" : "f10");
    return;
  }
  if (!deviceInput) return;
  const std::string own = EngineKeyName(code);
  // The interface gets the key under its own name, whatever it is bound to, and gets repeats too,
  // so a held backspace goes on being reported. The game below sees the first press and the
  // release.
  if (down && !own.empty()) drawer_->HandleEvent(engine, uidraw::UiEvent::KeyDown(own));
  if (repeat) return;
  if ((drawer_->focusedField() != nullptr) && down) return;  // typing in a field; releases still go through
  // A bound key presses its action's key; a key that is some action's own
  // name but was bound elsewhere presses nothing, so a rebinding really moves the action.
  bool claimed = false;
  for (int side = 1; side <= 2; ++side) {
    const SideBindings& s = bindings_.sides[static_cast<std::size_t>(side - 1)];
    for (std::size_t a = 0; a < kActions.size(); ++a) {
      if (SDL_GetKeyFromName(s.keys[a].c_str()) == code) {
        Press(engine, std::string(EngineKey(side, a)), down);
        claimed = true;
      }
      // Say the action with engine key "z" is bound to Q. Pressing Q then presses "z", while Z
      // itself matches no binding but is claimed here, so it does nothing.
      if (EngineKey(side, a) == own) claimed = true;
    }
  }
  // Keys that no action uses, such as tab or escape, reach the engine under their own names.
  if (!claimed) Press(engine, own, down);
}

// Looks the pad up by instance id to learn its side, then translates the button with that side's
// bindings. The interface is told the same engine key name, so it treats pad and keyboard presses
// alike. Events from a pad that is not in the list are dropped.
void Window::HandleButton(engine::Engine& engine, int instance, int button, bool down) {
  auto it = std::find_if(controllers_.begin(), controllers_.end(),
                         [&](const Controller& c) { return c.instance == instance; });
  if (it == controllers_.end()) return;
  const std::string key = ControllerKey(bindings_.sides[static_cast<std::size_t>(it->side - 1)], it->side,
                                        static_cast<SDL_GameControllerButton>(button));
  if (key.empty()) return;
  if (down) drawer_->HandleEvent(engine, uidraw::UiEvent::KeyDown(key));
  Press(engine, key, down);
}

// Turns the left stick into presses of the d-pad buttons, so the stick follows whatever the d-pad
// is bound to. Each axis keeps its own state, and a call that leaves the state unchanged sends
// nothing.
void Window::HandleStick(engine::Engine& engine, int instance, int axis, int value) {
  if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) return;
  auto it = std::find_if(controllers_.begin(), controllers_.end(),
                         [&](const Controller& c) { return c.instance == instance; });
  if (it == controllers_.end()) return;
  // Pushed past half way it presses, let back under a quarter it releases,
  // so a stick held near the edge does not chatter.
  constexpr int kPress = 16384, kRelease = 8192;
  int& state = axis == SDL_CONTROLLER_AXIS_LEFTX ? it->stickX : it->stickY;
  // Values between the two limits keep the old state. Pushed to 20000 the axis becomes 1, at 12000
  // it is still 1, and at 5000 it returns to 0.
  int next = state;
  if (value > kPress)
    next = 1;
  else if (value < -kPress)
    next = -1;
  else if (value > -kRelease && value < kRelease)
    next = 0;
  if (next == state) return;
  const bool horizontal = axis == SDL_CONTROLLER_AXIS_LEFTX;
  auto button = [&](int direction) {
    if (horizontal) return direction < 0 ? SDL_CONTROLLER_BUTTON_DPAD_LEFT : SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    return direction < 0 ? SDL_CONTROLLER_BUTTON_DPAD_UP : SDL_CONTROLLER_BUTTON_DPAD_DOWN;  // SDL's y grows downwards
  };
  const int old = state;
  state = next;
  // The old direction is released before the new one is pressed, because a fast flick can go from
  // -1 straight to 1 with no centre reading between them.
  if (old != 0) HandleButton(engine, instance, button(old), false);
  if (next != 0) HandleButton(engine, instance, button(next), true);
}

// Takes SDL's device index, which is good just for opening the pad. Later events carry the
// instance id, so that is what gets stored and compared.
void Window::AddController(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_GameController* handle = SDL_GameControllerOpen(deviceIndex);
  if (!handle) return;
  const int instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle));
  for (const auto& c : controllers_)
    if (c.instance == instance) {
      // SDL counts how often a pad is opened, so this close drops the extra count and the stored
      // handle stays valid.
      SDL_GameControllerClose(handle);  // already open (SDL reports attached pads twice at start)
      return;
    }
  // The first free side: side 1, then side 2; more pads than sides play side 2.
  int side = 1;
  // The search goes by sides in use, not by the number of pads: if side 1's pad is unplugged while
  // side 2's stays, the next pad gets side 1.
  while (side < 2 &&
         std::any_of(controllers_.begin(), controllers_.end(), [&](const Controller& c) { return c.side == side; }))
    ++side;
  const char* name = SDL_GameControllerName(handle);
  controllers_.push_back({handle, instance, side, name ? name : "controller"});
  Notify("controller '" + controllers_.back().name + "' plays side " + std::to_string(side));
}

void Window::RemoveController(engine::Engine& engine, int instance) {
  auto it = std::find_if(controllers_.begin(), controllers_.end(),
                         [&](const Controller& c) { return c.instance == instance; });
  if (it == controllers_.end()) return;
  // The message reads the entry, so it has to be built before the erase below.
  Notify("controller '" + it->name + "' of side " + std::to_string(it->side) + " was unplugged");
  SDL_GameControllerClose(it->handle);
  controllers_.erase(it);
  ReleaseAll(engine);  // no button stays held by a pad that is gone
}

void Window::PumpEvents(engine::Engine& engine, bool deviceInput) {
  SDL_Event e;
  // Read once for the whole pump, so an F1 among these events starts or stops the feeding of the
  // overlay from the next pump on.
  const bool overlayShown = overlay_.visible;
  while (SDL_PollEvent(&e)) {
    if (overlayShown) ImGui_ImplSDL2_ProcessEvent(&e);
    const bool overlayMouse = overlayShown && ImGui::GetIO().WantCaptureMouse;
    switch (e.type) {
      // Closing is just noted here; the caller reads the flag and decides when to end.
      case SDL_QUIT: closeRequested_ = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != SDL_GetWindowID(window_)) break;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: closeRequested_ = true; break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            focused_ = false;
            ReleaseAll(engine);  // keys let go while away would otherwise stay held
            break;
          case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
            minimized_ = false;
            UpdateLayout();
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED: UpdateLayout(); break;
          default: break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // Passed on even without device input, because HandleKey still serves the window's own
        // keys then.
        HandleKey(engine, e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0,
                  (e.key.keysym.mod & KMOD_ALT) != 0, deviceInput);
        break;
      case SDL_TEXTINPUT:
        if (deviceInput) drawer_->HandleEvent(engine, uidraw::UiEvent::Typed(e.text.text));
        break;
      case SDL_MOUSEMOTION:
        if (deviceInput)
          if (auto p = drawer_->WindowToScreen({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}))
            engine.input().SetPointerPosition(*p);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (!deviceInput || e.button.button != SDL_BUTTON_LEFT) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        auto p = drawer_->WindowToScreen({static_cast<float>(e.button.x), static_cast<float>(e.button.y)});
        // Releases are not dropped here, so a drag that began on the screen and ends over the bars
        // or the overlay still lets the pointer go.
        if (down && (!p || overlayMouse)) break;  // a press in the letterbox bars or on the overlay
        if (p) engine.input().SetPointerPosition(*p);
        pointerPressed_ = down;
        if (down) {
          engine.input().PressPointer();
          drawer_->HandleEvent(engine, uidraw::UiEvent::Pointer(uidraw::UiEvent::Type::PointerDown, *p));
        } else {
          engine.input().ReleasePointer();
          // A release outside the screen has no position of its own, so the last known one is
          // used.
          drawer_->HandleEvent(engine, uidraw::UiEvent::Pointer(uidraw::UiEvent::Type::PointerUp,
                                                                p.value_or(engine.input().pointerPosition())));
        }
        break;
      }
      case SDL_CONTROLLERAXISMOTION:
        if (deviceInput) HandleStick(engine, e.caxis.which, e.caxis.axis, e.caxis.value);
        break;
      // The same field means two things in SDL: a device index when a pad is added, an instance id
      // when it is removed. Pads are opened with device input off as well, so they are ready when
      // it comes on.
      case SDL_CONTROLLERDEVICEADDED: AddController(e.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED: RemoveController(engine, e.cdevice.which); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (deviceInput) HandleButton(engine, e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
      default: break;
    }
  }
}

// Draws one frame and swaps. With a capture buffer it also hands back the pixels and their size;
// without one, the size is left untouched.
void Window::Render(engine::Engine& engine, std::vector<std::uint8_t>* capture, glm::ivec2& captured) {
  const std::uint64_t now = SDL_GetTicks64();
  const double frameSeconds = static_cast<double>(now - lastFrameTicks_) / 1000.0;
  lastFrameTicks_ = now;
  const glm::ivec2 pixels = drawableSize();
  // Both backends prepare their part before Dear ImGui begins its frame, and what is drawn through
  // it below must fall between NewFrame and Render.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  // With no pixels or no active scene the world is skipped, but the interface, the notices and the
  // banner are still drawn.
  if (pixels.x > 0 && pixels.y > 0 && engine.activeScene()) {
    // The world fills the letterboxed screen the UI is laid out on, not the
    // bars beside it; the letterbox is in window units, GL wants pixels from
    // the bottom-left.
    const uidraw::Letterbox& box = drawer_->letterbox();
    // Pixels per window unit. Take a window of 800 x 600 units with 1600 x 1200 pixels, and a
    // screen area of 800 x 450 units at offset (0, 75). The factor is 2, the size 1600 x 900, the
    // top 150, and the origin's y is 1200 - 150 - 900 = 150 from the bottom.
    const glm::vec2 perUnit = glm::vec2(pixels) / glm::vec2(glm::max(box.window, glm::ivec2(1)));
    const glm::vec2 size = glm::vec2(box.screen) * box.scale * perUnit;
    const glm::vec2 topLeft = box.offset * perUnit;
    const glm::ivec2 origin(glm::round(glm::vec2(topLeft.x, static_cast<float>(pixels.y) - topLeft.y - size.y)));
    // Rounding could give a viewport of zero or one larger than the drawable, so it is held
    // between 1 and the real size.
    const glm::ivec2 viewport = glm::clamp(glm::ivec2(glm::round(size)), glm::ivec2(1), pixels);
    renderer_->Draw(*engine.activeScene(), pixels, glm::max(origin, glm::ivec2(0)), viewport);
  }
  drawer_->Draw(engine);
  overlay_.Draw(engine, frameSeconds);

  // Expired notices go before the drawing, so none is shown past its deadline.
  std::erase_if(shown_, [now](const Notice& n) { return n.until <= now; });
  ImDrawList* top = ImGui::GetForegroundDrawList();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  float y = display.y - 28;
  // Walks from the newest to the oldest, going up 22 units each time: in a window 720 high the
  // newest is at 692 and the one before it at 670.
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it, y -= 22) {
    top->AddRectFilled({8, y - 2}, {16 + ImGui::CalcTextSize(it->text.c_str()).x, y + 18}, IM_COL32(0, 0, 0, 180));
    top->AddText({12, y}, IM_COL32(255, 230, 120, 255), it->text.c_str());
  }
  if (!banner_.empty()) {
    const ImVec2 size = ImGui::CalcTextSize(banner_.c_str());
    const ImVec2 at{(display.x - size.x) / 2, (display.y - size.y) / 2};
    top->AddRectFilled({at.x - 16, at.y - 10}, {at.x + size.x + 16, at.y + size.y + 10}, IM_COL32(0, 0, 0, 200));
    top->AddText(at, IM_COL32(255, 255, 255, 255), banner_.c_str());
  }
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // Read after the interface has been drawn, so that it is in the picture, and before the swap,
  // after which the back buffer's contents are undefined.
  if (capture) {
    *capture = gl::ReadPixelsRGBA(pixels);
    captured = pixels;
  }
  SDL_GL_SwapWindow(window_);
}

void Window::DrawFrame(engine::Engine& engine) {
  glm::ivec2 unused{};
  Render(engine, nullptr, unused);
}

// Draws and shows a fresh frame instead of reading back the last one. The probe sits in its own
// block so that its stream is closed before the PNG is written to the same path; it also empties a
// picture already there.
bool Window::Screenshot(engine::Engine& engine, const std::filesystem::path& file, std::string& error) {
  {
    // Opened first for the system's own reason when the file cannot be written.
    std::ofstream probe(file, std::ios::binary | std::ios::trunc);
    if (!probe) {
      error = "cannot write the screenshot " + file.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  std::vector<std::uint8_t> pixels;
  glm::ivec2 size{};
  Render(engine, &pixels, size);
  if (!gl::WritePng(file, size, pixels, error)) {
    // The probe has already created the file, so a failed write would leave an empty or partial
    // one behind. The removal's own error is dropped, to keep the reason for the failed write.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    error = "cannot write the screenshot " + file.string() + ": " + error;
    return false;
  }
  return true;
}

}  // namespace window
