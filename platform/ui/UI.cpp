#include "ui/UI.h"

#include "engine/Engine.h"
#include "engine/Inspector.h"

namespace ui {

void Element::Inspect(engine::Inspector& in) const {
  in("rectPosition", position);
  in("size", size);
}

void Graphic::Inspect(engine::Inspector& in) const {
  Element::Inspect(in);
  in("color", color);
}

void Text::Inspect(engine::Inspector& in) const {
  in("text", text);
  Graphic::Inspect(in);
  in("fontSize", fontSize);
}

void Image::Inspect(engine::Inspector& in) const {
  in("picture", picture ? picture->name : std::string("none"));
  Graphic::Inspect(in);
}

void Panel::SetVisible(bool visible) { gameObject().SetActive(visible); }
bool Panel::visible() const { return gameObject().activeSelf(); }

void ControlGroup::Inspect(engine::Inspector& in) const {
  in("interactable", interactable);
  in("alpha", alpha);
}

bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  for (const engine::Transform* t = &transform(); t; t = t->parent())
    for (auto* g : t->gameObject().GetComponents<ControlGroup>())
      if (!g->interactable) return false;
  return true;
}

void Selectable::Inspect(engine::Inspector& in) const {
  in("interactable", IsInteractable());
  Element::Inspect(in);
}

bool Button::Click() {
  if (!isActiveAndEnabled() || !IsInteractable()) return false;
  onClick.Raise();
  return true;
}

void Toggle::SetIsOn(bool on) {
  const bool changed = on != isOn;
  isOn = on;
  if (auto* g = graphic.get()) g->SetActive(on);
  if (changed) onValueChanged.Raise(on);
}

bool Toggle::Click() {
  if (!isActiveAndEnabled() || !IsInteractable()) return false;
  SetIsOn(!isOn);
  return true;
}

void Toggle::Inspect(engine::Inspector& in) const {
  in("isOn", isOn);
  Selectable::Inspect(in);
}

void InputField::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  onValueChanged.Raise(text_);
}

void InputField::Inspect(engine::Inspector& in) const {
  // A password field shows dots, never what was typed.
  in("text", password ? std::string(text_.size(), '*') : text_);
  Selectable::Inspect(in);
}

void LayoutGroup::Arrange() {
  glm::vec2 at = position;
  for (engine::Transform* child : transform().children()) {
    if (!child->gameObject().activeSelf()) continue;
    auto* e = child->gameObject().GetComponent<Element>();
    if (!e) continue;
    e->position = at;
    if (vertical) {
      at.y -= e->size.y + spacing;
    } else {
      at.x += e->size.x + spacing;
    }
  }
}

void LayoutGroup::Inspect(engine::Inspector& in) const {
  in("vertical", vertical);
  in("spacing", spacing);
  Element::Inspect(in);
}

void TextMesh::Inspect(engine::Inspector& in) const {
  in("text", text);
  in("color", color);
}

void GuiLabel(engine::Engine& engine, float x, float y, float width, float height, std::string text, const GuiStyle& style) {
  engine.guiLabels().push_back({x, y, width, height, std::move(text), style.fontSize, style.textColor, style.alignment});
}

}  // namespace ui
