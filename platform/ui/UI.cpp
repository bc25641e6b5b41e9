/*
 * Holds the behaviour of the UI components: what a press, a typed character or a layout pass does
 * to their state. Drawing happens elsewhere, from the values left here. Methods that change a
 * value store it before raising the event, so a listener reads the new state. Text editing works
 * on byte offsets into UTF-8, and the editing methods rely on MoveCaret to find character
 * boundaries.
 */
#include "ui/UI.h"

#include <algorithm>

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
  // An image without a picture is legal and reports "none".
  in("picture", picture ? picture->name : std::string("none"));
  Graphic::Inspect(in);
}

// The object's own active flag is the only record of visibility, so there is no second flag to
// keep in step.
void Panel::SetVisible(bool visible) { gameObject().SetActive(visible); }
bool Panel::visible() const { return gameObject().activeSelf(); }

void ControlGroup::Inspect(engine::Inspector& in) const {
  in("interactable", interactable);
  in("alpha", alpha);
}

// The walk starts at the control's own object, so a group beside the control counts as well as
// those above it. One group that is off is enough to refuse.
bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  for (const engine::Transform* t = &transform(); t; t = t->parent())
    for (auto* g : t->gameObject().GetComponents<ControlGroup>())
      if (!g->interactable) return false;
  return true;
}

void Selectable::Inspect(engine::Inspector& in) const {
  // Reports the effective state: a control whose own flag is true shows false under a disabled
  // group.
  in("interactable", IsInteractable());
  Element::Inspect(in);
}

bool Button::Click() {
  if (!isActiveAndEnabled() || !IsInteractable()) return false;
  onClick.Raise();
  return true;
}

// For code as well as players, so it does not ask whether the toggle is interactable. The check
// mark is set even when the value stays the same, but the event is raised only on a change, so a
// listener that sets the same value again causes no loop.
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

// The order is the priority: a control both pressed and highlighted looks pressed, and a disabled
// one ignores both.
glm::vec4 Selectable::CurrentLook() const {
  if (!IsInteractable()) return looks.disabled;
  if (pressed) return looks.pressed;
  if (highlighted) return looks.highlighted;
  return looks.normal;
}

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that
// cannot start one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could start only overlong forms; leads above 0xF4
  // would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::size_t CharacterCount(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if (!IsContinuationByte(c)) ++n;
  return n;
}

}  // namespace

// The caret goes to the end even when the text is unchanged; only the event is skipped. The size
// is taken first because the move below empties the argument.
void InputField::SetText(std::string text) {
  caret_ = text.size();
  if (text == text_) return;
  text_ = std::move(text);
  onValueChanged.Raise(text_);
}

std::string Masked(std::string_view text) {
  std::string out;
  for (std::size_t i = CharacterCount(text); i > 0; --i) out += kMaskCharacter;
  return out;
}

// Each bullet takes three bytes, so caret() is no offset into this string: in the password "ab",
// caret 1 corresponds to byte 3 here.
std::string InputField::shownText() const { return password ? Masked(text_) : text_; }

// Steps by characters, right when positive and left when negative, and stops at either end. In
// "aéb" (four bytes) a step right from 1 lands on 2, inside the é, and goes on to 3; a step left
// from 3 returns to 1.
void InputField::MoveCaret(int characters) {
  caret_ = std::min(caret_, text_.size());
  for (; characters > 0 && caret_ < text_.size(); --characters) do
      ++caret_;
    while (caret_ < text_.size() && IsContinuationByte(text_[caret_]));
  for (; characters < 0 && caret_ > 0; ++characters) do
      --caret_;
    while (caret_ > 0 && IsContinuationByte(text_[caret_]));
}

void InputField::Insert(std::string_view utf8) {
  // Whole, well-formed characters only, and no control characters: a broken
  // sequence from the platform never reaches the text.
  std::string kept;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t len = SequenceLength(lead);
    // The length test comes first, so a sequence cut off at the end is refused without reading
    // past the input.
    bool whole = len != 0 && i + len <= utf8.size();
    for (std::size_t k = 1; whole && k < len; ++k) whole = IsContinuationByte(utf8[i + k]);
    if (!whole) {
      // Skips a single byte, so a good character right after a broken lead is still kept.
      ++i;
      continue;
    }
    if (len > 1 || (lead >= 0x20 && lead != 0x7F)) kept.append(utf8.substr(i, len));
    i += len;
  }
  if (kept.empty()) return;
  caret_ = std::min(caret_, text_.size());
  std::string next = text_;
  next.insert(caret_, kept);
  // With "ab" and the caret at 1, inserting the two-byte "é" gives "aéb" and puts the caret at 3,
  // just after the insertion.
  const std::size_t at = caret_ + kept.size();
  text_ = std::move(next);
  caret_ = at;
  onValueChanged.Raise(text_);
}

// The caret moves back first, and the bytes it crossed are erased. At the start of the text it
// cannot move, so nothing changes and no event is raised.
void InputField::Backspace() {
  const std::size_t end = std::min(caret_, text_.size());
  MoveCaret(-1);
  if (caret_ == end) return;
  text_.erase(caret_, end - caret_);
  onValueChanged.Raise(text_);
}

// Uses MoveCaret only to measure the next character, then puts the caret back, since deleting
// forward leaves it in place.
void InputField::DeleteForward() {
  const std::size_t start = std::min(caret_, text_.size());
  caret_ = start;
  MoveCaret(1);
  const std::size_t end = caret_;
  caret_ = start;
  if (end == start) return;
  text_.erase(start, end - start);
  onValueChanged.Raise(text_);
}

void InputField::Inspect(engine::Inspector& in) const {
  // A password field shows dots, never what was typed.
  in("text", password ? std::string(text_.size(), '*') : text_);
  Selectable::Inspect(in);
}

void LayoutGroup::Arrange() {
  // Children sit inside the group from its top-left corner: a column goes
  // down, a row goes right.
  float along = 0;
  for (engine::Transform* child : transform().children()) {
    // Inactive children take no space, so the ones after them close the gap.
    if (!child->gameObject().activeSelf()) continue;
    auto* e = child->gameObject().GetComponent<Element>();
    if (!e) continue;
    if (vertical) {
      // Y points up, so the offset is taken from the group's height. In a group 100 high with
      // spacing 5, children 30 and 20 high land at y 70 and 45. Nothing is clipped: children that
      // do not fit get a negative y.
      e->position = {0, size.y - along - e->size.y};
      along += e->size.y + spacing;
    } else {
      e->position = {along, size.y - e->size.y};
      along += e->size.x + spacing;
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

// Draws nothing itself; the label joins the engine's list with the style's values copied in.
void GuiLabel(engine::Engine& engine, float x, float y, float width, float height, std::string text,
              const GuiStyle& style) {
  engine.guiLabels().push_back(
      {x, y, width, height, std::move(text), style.fontSize, style.textColor, style.alignment});
}

}  // namespace ui
