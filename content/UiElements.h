#pragma once
// Building blocks of the screens the content lays out.
#include <string>
#include <utility>

#include <glm/glm.hpp>

#include "engine/Engine.h"
#include "ui/UI.h"

namespace content {

// A text under `parent`. Positions are reference-screen pixels (1920 x 1080,
// y up) from the bottom-left corner of the element above, or of the screen.
inline ui::Text& AddText(engine::Scene& s, const std::string& name, engine::Transform& parent, std::string text,
                         glm::vec2 at, glm::vec2 size = {600, 40}, int fontSize = 28,
                         ui::TextAlign align = ui::TextAlign::Center) {
  auto& t = s.CreateObject(name, &parent).AddComponent<ui::Text>();
  t.text = std::move(text);
  t.position = at;
  t.size = size;
  t.fontSize = fontSize;
  t.align = align;
  return t;
}

// A button with a centred label under `parent`, calling `onClick` when pressed.
template <class F>
ui::Button& AddButton(engine::Scene& s, const std::string& name, engine::Transform& parent, const std::string& label,
                      glm::vec2 at, F&& onClick, glm::vec2 size = {240, 64}) {
  auto& button = s.CreateObject(name, &parent).AddComponent<ui::Button>();
  button.position = at;
  button.size = size;
  AddText(s, "label", button.transform(), label, {0, 0}, size, 30);
  button.onClick.Subscribe(std::forward<F>(onClick));
  return button;
}

}  // namespace content
