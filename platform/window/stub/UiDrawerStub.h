#pragma once
// A stand-in for the UI drawer while it is not part of the build: the same
// calls; it maps the window to the reference screen and draws nothing.
#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {
class Engine;
class Scene;
}  // namespace engine

namespace uidraw {

struct PointerDown {
  glm::vec2 position;
};
struct PointerUp {
  glm::vec2 position;
};
struct TextTyped {
  std::string text;
};
struct KeyDown {
  std::string key;
};
using UiEvent = std::variant<PointerDown, PointerUp, TextTyped, KeyDown>;

class UiDrawer {
 public:
  explicit UiDrawer(std::string& warning);
  void SetWindowSize(glm::ivec2 windowPixels);
  std::optional<glm::vec2> WindowToScreen(glm::vec2 windowPixelsTopLeft) const;
  void HandleEvent(engine::Engine& engine, const UiEvent& event);
  void Draw(engine::Engine& engine);
  // True while an input field has the keyboard: keys then type, they do not play.
  bool TextFocused() const { return false; }

 private:
  glm::ivec2 window_{1, 1};
};

}  // namespace uidraw
