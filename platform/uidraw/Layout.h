#pragma once
// Where the UI is: the letterboxed mapping of the reference screen into the
// window, and the rectangles of the scene's UI elements on the reference
// screen. No drawing here, so that hit-testing is testable on its own.
#include <glm/glm.hpp>

#include <functional>
#include <optional>

namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace ui {
class Selectable;
}

namespace uidraw {

// The reference screen scaled uniformly into the window and centred, with
// bars on two sides where the aspect ratios differ.
struct Letterbox {
  glm::ivec2 screen{1920, 1080};  // reference pixels
  glm::ivec2 window{1920, 1080};  // window pixels
  float scale = 1;
  glm::vec2 offset{0, 0};  // window pixels from the top-left to the screen's top-left corner

  static Letterbox Fit(glm::ivec2 screen, glm::ivec2 window);
  // Window pixels from the top-left to reference pixels from the bottom-left;
  // none in the bars (and for an empty window).
  std::optional<glm::vec2> WindowToScreen(glm::vec2 windowTopLeft) const;
  // Reference pixels from the bottom-left to window pixels from the top-left.
  glm::vec2 ScreenToWindow(glm::vec2 screenBottomLeft) const;
};

// An axis-aligned rectangle in reference pixels, y up.
struct Rect {
  glm::vec2 min{0, 0};
  glm::vec2 max{0, 0};
  bool Contains(glm::vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
  glm::vec2 size() const { return max - min; }
};

// The rectangle of an object's first UI element, on the reference screen;
// none when the object has no element.
std::optional<Rect> ScreenRect(const engine::GameObject& object);

// Every active object of the scene in drawing order (hierarchy order, parents
// before their children), which is also the order in which later ones cover
// earlier ones.
void ForEachActiveObject(const engine::Scene& scene, const std::function<void(engine::GameObject&)>& visit);

// The topmost active, enabled control whose rectangle holds the point
// (reference pixels from the bottom-left), interactable or not: a control
// that is switched off still takes the click, so that nothing under it does.
ui::Selectable* HitTest(const engine::Scene& scene, glm::vec2 screenPoint);

}  // namespace uidraw
