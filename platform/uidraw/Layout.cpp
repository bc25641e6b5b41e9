/*
 * Works out where UI elements sit and which control lies under a point. Letterbox::Fit computes
 * one scale and offset, which the two conversions apply in opposite directions, flipping y between
 * the window's top-left origin and the screen's bottom-left one. HitTest walks the active objects
 * in drawing order and tests each control's ScreenRect, the same rectangle that drawing uses.
 */
#include "uidraw/Layout.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/Transform.h"
#include "ui/UI.h"

namespace uidraw {

Letterbox Letterbox::Fit(glm::ivec2 screen, glm::ivec2 window) {
  Letterbox box;
  // At least 1 x 1, because the scale divides by it. An empty window is allowed and gives scale 0,
  // which WindowToScreen turns away before it divides.
  box.screen = glm::max(screen, glm::ivec2(1, 1));
  box.window = glm::max(window, glm::ivec2(0, 0));
  const glm::vec2 s(box.screen), w(box.window);
  // The tighter axis decides: a 1920 x 1080 screen in a 1280 x 1024 window gets min(0.667, 0.948)
  // = 0.667 and the offset (0, 152).
  box.scale = std::min(w.x / s.x, w.y / s.y);
  box.offset = (w - s * box.scale) * 0.5f;
  return box;
}

std::optional<glm::vec2> Letterbox::WindowToScreen(glm::vec2 windowTopLeft) const {
  if (scale <= 0) return std::nullopt;
  const glm::vec2 p = (windowTopLeft - offset) / scale;
  if (p.x < 0 || p.y < 0 || p.x >= static_cast<float>(screen.x) || p.y >= static_cast<float>(screen.y))
    return std::nullopt;
  return glm::vec2(p.x, static_cast<float>(screen.y) - p.y);
}

glm::vec2 Letterbox::ScreenToWindow(glm::vec2 screenBottomLeft) const {
  return offset + glm::vec2(screenBottomLeft.x, static_cast<float>(screen.y) - screenBottomLeft.y) * scale;
}

std::optional<Rect> ScreenRect(const engine::GameObject& object) {
  const auto* own = object.GetComponent<ui::Element>();
  if (!own) return std::nullopt;
  // Positions add up along the ancestors: a parent at (100, 50) and a child at (10, 5) give the
  // origin (110, 55). Ancestors without an element add nothing.
  glm::vec2 origin = own->position;
  for (const engine::Transform* t = object.transform().parent(); t; t = t->parent())
    if (const auto* e = t->gameObject().GetComponent<ui::Element>()) origin += e->position;
  return Rect{origin, origin + own->size};
}

namespace {

void Visit(engine::GameObject& object, const std::function<void(engine::GameObject&)>& visit) {
  if (!object.activeInHierarchy()) return;
  visit(object);
  // By index: a visit may add objects (a layout's copies), never remove any.
  const auto& children = object.transform().children();
  for (std::size_t i = 0; i < children.size(); ++i) Visit(children[i]->gameObject(), visit);
}

}  // namespace

void ForEachActiveObject(const engine::Scene& scene, const std::function<void(engine::GameObject&)>& visit) {
  const auto& roots = scene.roots();
  for (std::size_t i = 0; i < roots.size(); ++i) Visit(*roots[i], visit);
}

ui::Selectable* HitTest(const engine::Scene& scene, glm::vec2 screenPoint) {
  ui::Selectable* top = nullptr;
  ForEachActiveObject(scene, [&](engine::GameObject& o) {
    auto* control = o.GetComponent<ui::Selectable>();
    if (!control || !control->enabled()) return;
    const auto rect = ScreenRect(o);
    // Later hits overwrite earlier ones, so the control drawn last wins.
    if (rect && rect->Contains(screenPoint)) top = control;
  });
  return top;
}

}  // namespace uidraw
