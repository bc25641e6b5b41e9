#pragma once
// User-interface elements as scene components. Each is a rectangle (position
// and size in pixels) that a window will draw; headless runs read their values.
#include <glm/glm.hpp>

#include <string>

#include "engine/Component.h"
#include "engine/Event.h"
#include "render/Render.h"

namespace engine {
class Engine;
}

namespace ui {

class Element : public engine::Component {
 public:
  glm::vec2 position{0, 0};
  glm::vec2 size{100, 30};
  void Inspect(engine::Inspector& in) const override;
};

class Graphic : public Element {
 public:
  glm::vec4 color{1, 1, 1, 1};
  void Inspect(engine::Inspector& in) const override;
};

class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 14;
  void Inspect(engine::Inspector& in) const override;
};

class Image : public Graphic {
 public:
  render::PicturePtr picture;
  void Inspect(engine::Inspector& in) const override;
};

// A panel is shown and hidden as a whole.
class Panel : public Element {
 public:
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  void SetVisible(bool visible);
  bool visible() const;
};

// Covers every control under it: a control is interactable only while every
// group above it is.
class ControlGroup : public Element {
 public:
  bool interactable = true;
  float alpha = 1;
  void Inspect(engine::Inspector& in) const override;
};

class Selectable : public Element {
 public:
  bool interactable = true;
  // Its own flag and that of every control group above it.
  bool IsInteractable() const;
  void Inspect(engine::Inspector& in) const override;
};

class Button : public Selectable {
 public:
  engine::Event<> onClick;
  // A player's press: nothing when the button is inactive or not interactable.
  bool Click();
};

class Toggle : public Selectable {
 public:
  bool isOn = false;
  engine::Ref<engine::GameObject> graphic;  // the check mark, shown while on
  engine::Event<bool> onValueChanged;
  void SetIsOn(bool on);
  bool Click();
  void Inspect(engine::Inspector& in) const override;
};

class InputField : public Selectable {
 public:
  bool password = false;  // shown masked
  engine::Event<const std::string&> onValueChanged;
  const std::string& text() const { return text_; }
  void SetText(std::string text);
  void Inspect(engine::Inspector& in) const override;

 private:
  std::string text_;
};

// Keeps its children in child order, one after another.
class LayoutGroup : public Element {
 public:
  bool vertical = true;
  float spacing = 0;
  void Arrange();
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override { Arrange(); }
};

// Text drawn in the 3-D world.
class TextMesh : public engine::Component {
 public:
  std::string text;
  glm::vec4 color{1, 1, 1, 1};
  float characterSize = 1;
  int fontSize = 0;
  void Inspect(engine::Inspector& in) const override;
};

// The immediate-mode GUI: labels drawn during the GUI pass.
struct GuiStyle {
  std::string alignment = "UpperLeft";
  int fontSize = 0;
  glm::vec4 textColor{1, 1, 1, 1};
};
void GuiLabel(engine::Engine& engine, float x, float y, float width, float height, std::string text, const GuiStyle& style);

}  // namespace ui
