#pragma once
// Building blocks of the screens the content lays out.
#include <cstddef>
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

// The text of a button's label.
inline ui::Text& LabelOf(ui::Button& button) {
  return *button.gameObject().transform().GetChild(0).gameObject().GetComponent<ui::Text>();
}

// The rows of a list screen, `prefix`0 at the top: wide buttons, each calling
// `onRow(i)` with its index, handed to `added` as they are made.
template <class F, class G>
void AddListRows(engine::Scene& s, engine::Transform& parent, const std::string& prefix, std::size_t count, F onRow,
                 G added) {
  for (std::size_t i = 0; i < count; ++i)
    added(AddButton(s, prefix + std::to_string(i), parent, "", {260, 760 - 64.f * static_cast<float>(i)},
                    [onRow, i] { onRow(i); }, {1400, 56}));
}

}  // namespace content
