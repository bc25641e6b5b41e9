#pragma once
// User-interface elements as scene components. Each is a rectangle (position
// and size in pixels) that a window draws; headless runs read their values.
// Positions are pixels of the reference screen, y up: an element's position is
// its bottom-left corner, measured from the bottom-left corner of the nearest
// element above it (or of the screen). Every element of one object shares the
// rectangle of its first element, so a button's label fills the button.
#include <glm/glm.hpp>

#include <string>
#include <string_view>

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

enum class TextAlign { Left = 0, Center = 1, Right = 2 };

class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 14;
  // A button's or toggle's own label is centred whatever this says.
  TextAlign align = TextAlign::Left;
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
  glm::vec4 backdrop{0, 0, 0, 0};  // drawn behind what the panel holds; transparent by default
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

// A control's background in each of its states.
struct ControlLooks {
  glm::vec4 normal{0.20f, 0.25f, 0.34f, 1};
  glm::vec4 highlighted{0.30f, 0.42f, 0.62f, 1};
  glm::vec4 pressed{0.11f, 0.15f, 0.23f, 1};
  glm::vec4 disabled{0.22f, 0.22f, 0.24f, 0.6f};
};

class Selectable : public Element {
 public:
  bool interactable = true;
  ControlLooks looks;
  // Presentation only, kept by whoever draws the UI: the pointer (or the menu
  // cursor) is over the control, or the pointer holds it down.
  bool highlighted = false;
  bool pressed = false;
  // Chosen by the screen's own cursor (the fighter under a side's cursor);
  // drawn with the same ring as the pointer's highlight.
  bool selected = false;
  glm::vec4 CurrentLook() const;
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
  // Pressed by Enter while the field has the focus; when unset, the first
  // button after the field under the same parent is.
  engine::Ref<Button> submitButton;
  engine::Event<const std::string&> onValueChanged;
  const std::string& text() const { return text_; }
  // Puts the caret at the end.
  void SetText(std::string text);
  // What the field shows: one bullet per character of a password.
  std::string shownText() const;

  // Typing. The caret is a byte offset into the text, always at a character
  // boundary. Insert takes UTF-8 and keeps only its printable characters.
  std::size_t caret() const { return caret_; }
  void MoveCaret(int characters);
  void MoveCaretToStart() { caret_ = 0; }
  void MoveCaretToEnd() { caret_ = text_.size(); }
  void Insert(std::string_view utf8);
  void Backspace();
  void DeleteForward();
  void Inspect(engine::Inspector& in) const override;

 private:
  std::string text_;
  std::size_t caret_ = 0;
};

// The bullet a password field shows for each character.
inline constexpr const char* kMaskCharacter = "\xE2\x80\xA2";  // U+2022 in UTF-8
// One bullet per UTF-8 character of the text.
std::string Masked(std::string_view text);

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
void GuiLabel(engine::Engine& engine, float x, float y, float width, float height, std::string text,
              const GuiStyle& style);

}  // namespace ui
