#pragma once
// Draws the active scene's UI elements and the engine's GUI labels into Dear
// ImGui's background draw list, and turns the window's pointer, text and key
// events into clicks, focus and typing. Knows neither SDL nor GL: the window
// owns the ImGui context and its backends and calls Draw inside its frame.
#include <glm/glm.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "render/Render.h"
#include "uidraw/Layout.h"

struct ImFont;

namespace engine {
class Engine;
class Scene;
}  // namespace engine

namespace ui {
class InputField;
class Selectable;
}  // namespace ui

namespace uidraw {

// The DejaVu Sans of Debian's fonts-dejavu-core.
inline constexpr const char* kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct UiEvent {
  enum class Type {
    PointerMove = 0,
    PointerDown = 1,
    PointerUp = 2,
    PointerLeft = 3,  // the pointer left the screen (the window, or into a letterbox bar)
    Text = 4,
    Key = 5,
  };
  Type type = Type::PointerMove;
  glm::vec2 position{0, 0};  // pointer events: reference pixels from the bottom-left
  std::string text;          // Text: what was typed, UTF-8; Key: the engine key name that went down

  static UiEvent Pointer(Type type, glm::vec2 at) { return {type, at, {}}; }
  static UiEvent Typed(std::string utf8) { return {Type::Text, {}, std::move(utf8)}; }
  static UiEvent KeyDown(std::string key) { return {Type::Key, {}, std::move(key)}; }
};

class UiDrawer {
 public:
  // Adds the font at the sizes the UI uses to the current ImGui context's font
  // atlas; call it before the backend builds the atlas. A font file that
  // cannot be loaded gives one warning, and ImGui's own font is used.
  explicit UiDrawer(std::string& warning, const std::filesystem::path& fontFile = kDefaultFontFile);

  void SetWindowSize(glm::ivec2 windowPixels);
  // Where pictures with pixels of their own get their texture: the name the
  // drawing backend knows it by (a GL texture for ImGui's OpenGL backend), 0
  // for none. Without it every picture is drawn by its look.
  std::function<unsigned(const render::TexturePtr&)> textureFor;
  const Letterbox& letterbox() const { return box_; }
  // Window pixels from the top-left to reference pixels from the bottom-left
  // (what engine::InputState takes); none in the letterbox bars.
  std::optional<glm::vec2> WindowToScreen(glm::vec2 windowPixelsTopLeft) const {
    return box_.WindowToScreen(windowPixelsTopLeft);
  }

  void HandleEvent(engine::Engine& engine, const UiEvent& event);
  void Draw(engine::Engine& engine);

  // The field that takes typed text, if any: the window keeps text input on
  // while there is one.
  ui::InputField* focusedField() const;
  void Focus(ui::InputField* field);

 private:
  void SyncScreen(const engine::Engine& engine);
  void HandleKey(engine::Scene& scene, const std::string& key);
  void FocusNext(engine::Scene& scene);
  // Up and down walk the scene's controls where no screen of a screen flow
  // (MenuNavigation) reads the keys.
  void MoveCursor(engine::Scene& scene, int step);
  void Submit(ui::InputField& field);
  void UpdateControlStates(engine::Scene& scene);
  void DrawObject(engine::Engine& engine, engine::GameObject& object);
  void DrawText(const std::string& text, const Rect& rect, float referencePixels, glm::vec4 color, int align,
                float padding = 0, int verticalAlign = 1);
  void DrawGuiLabels(engine::Engine& engine);
  ImFont* FontFor(float windowPixels) const;

  struct Font {
    ImFont* font;  // owned by the ImGui font atlas
    float pixels;
  };
  std::vector<Font> fonts_;
  glm::ivec2 window_{1920, 1080};
  Letterbox box_;
  engine::Ref<ui::Selectable> hovered_, pressed_;
  engine::Ref<ui::Selectable> keyCursor_;  // the control the up and down keys reached
  engine::Ref<ui::InputField> focused_;
};

}  // namespace uidraw
