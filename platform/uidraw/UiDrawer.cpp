/*
 * Turns pointer, text and key events into focus, clicks and edits on the scene's controls, and
 * loads the fonts that drawing uses. HandleEvent finds controls by HitTest and keeps the hovered,
 * pressed and focused ones and the key cursor between events; HandleKey either edits the focused
 * field or moves and activates that cursor. UpdateControlStates copies this state into the
 * controls' flags, and Draw calls it before it draws them. Both HandleEvent and Draw first bring
 * the letterbox up to date with the engine's screen.
 */
#include "uidraw/UiDrawer.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "engine/Engine.h"
#include "ui/UI.h"
#include "uidraw/MenuNavigation.h"

namespace uidraw {

namespace {

// Reference pixel sizes baked into the atlas; text is drawn from the nearest
// size at or above what the window needs, so it is never blown up blurry.
constexpr std::array<float, 8> kFontPixels = {13, 16, 20, 26, 34, 44, 58, 76};

// Latin-1 and the bullet that masks passwords.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x2022, 0x2022, 0};

// A TrueType or OpenType file starts with one of these tags.
bool LooksLikeFont(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char tag[4] = {};
  if (!in.read(tag, 4)) return false;
  // The length is given because the first tag contains zero bytes, which would end a plain C
  // string early.
  const std::string t(tag, 4);
  return t == std::string("\0\1\0\0", 4) || t == "true" || t == "OTTO";
}

// The scene's screen flow, when one reads the menu keys.
MenuNavigation* FindNavigation(const engine::Scene& scene) { return scene.FindComponent<MenuNavigation>(); }

bool Usable(const ui::Selectable* control) {
  return control && control->isActiveAndEnabled() && control->IsInteractable();
}

}  // namespace

UiDrawer::UiDrawer(std::string& warning, const std::filesystem::path& fontFile) {
  if (!ImGui::GetCurrentContext()) {
    warning = "UI: no ImGui context; the UI has no font";
    return;
  }
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  std::error_code ec;
  // Checked beforehand because ImGui asserts on a font file it cannot load. The error_code
  // overload answers false where the other would throw.
  if (!std::filesystem::is_regular_file(fontFile, ec) || !LooksLikeFont(fontFile)) {
    warning = "UI: cannot load the font " + fontFile.string() + "; ImGui's own font is used";
    // fonts_ stays empty on this path, which makes FontFor return ImGui's current font.
    if (atlas.Fonts.empty()) atlas.AddFontDefault();
    return;
  }
  for (float pixels : kFontPixels) {
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    // The atlas keeps a pointer to the glyph ranges, so that array has to be static. A size that
    // fails to load is left out, and the ascending order FontFor needs still holds.
    if (ImFont* f = atlas.AddFontFromFileTTF(fontFile.string().c_str(), pixels, &config, kGlyphRanges))
      fonts_.push_back({f, pixels});
  }
}

void UiDrawer::SetWindowSize(glm::ivec2 windowPixels) {
  window_ = windowPixels;
  box_ = Letterbox::Fit(box_.screen, window_);
}

void UiDrawer::SyncScreen(const engine::Engine& engine) {
  const glm::ivec2 screen{engine.screen().width, engine.screen().height};
  if (screen != box_.screen) box_ = Letterbox::Fit(screen, window_);
}

ui::InputField* UiDrawer::focusedField() const {
  // focused_ is kept while its field is inactive or not interactable. Such a field gets no input,
  // but has the focus again once it is usable.
  auto* f = focused_.get();
  return Usable(f) ? f : nullptr;
}

void UiDrawer::Focus(ui::InputField* field) {
  // Null only drops the focus and leaves the key cursor alone, which MoveCursor relies on. A field
  // also takes over the key cursor, so that up and down go on from it.
  focused_ = field ? engine::Ref<ui::InputField>(*field) : engine::Ref<ui::InputField>();
  if (field) {
    field->MoveCaretToEnd();
    keyCursor_ = engine::Ref<ui::Selectable>(*field);
  }
}

void UiDrawer::HandleEvent(engine::Engine& engine, const UiEvent& event) {
  SyncScreen(engine);
  engine::Scene* scene = engine.activeScene();
  if (!scene) return;
  using Type = UiEvent::Type;
  switch (event.type) {
    case Type::PointerMove: {
      auto* over = HitTest(*scene, event.position);
      hovered_ = over ? engine::Ref<ui::Selectable>(*over) : engine::Ref<ui::Selectable>();
      break;
    }
    case Type::PointerLeft: hovered_ = {}; break;
    case Type::PointerDown: {
      auto* hit = HitTest(*scene, event.position);
      hovered_ = hit ? engine::Ref<ui::Selectable>(*hit) : engine::Ref<ui::Selectable>();
      // Any control under the pointer counts as hovered, but only a usable one can be pressed and
      // later clicked.
      pressed_ = Usable(hit) ? engine::Ref<ui::Selectable>(*hit) : engine::Ref<ui::Selectable>();
      keyCursor_ = {};  // the keys start over from the first control, or from the field the press focuses
      // A press anywhere else takes the focus away from the field.
      auto* field = dynamic_cast<ui::InputField*>(hit);
      // Comes after keyCursor_ is cleared, because Focus sets it again for a field. Pressing the
      // field that already has the focus leaves its caret where it is.
      if (field != focused_.get()) Focus(Usable(field) ? field : nullptr);
      break;
    }
    case Type::PointerUp: {
      auto* hit = HitTest(*scene, event.position);
      auto* held = pressed_.get();
      // Emptied before the test, so a release always ends the press, whether or not it clicks.
      pressed_ = {};
      // A click is a press and a release on the same control.
      if (!held || held != hit) break;
      if (auto* b = dynamic_cast<ui::Button*>(held))
        b->Click();
      else if (auto* t = dynamic_cast<ui::Toggle*>(held))
        t->Click();
      break;
    }
    case Type::Text:
      if (auto* f = focusedField()) f->Insert(event.text);
      break;
    case Type::Key: HandleKey(*scene, event.text); break;
  }
}

void UiDrawer::HandleKey(engine::Scene& scene, const std::string& key) {
  // Handled before the flow is asked, so tab moves the focus even on a screen that reads the menu
  // keys itself.
  if (key == "tab") {
    FocusNext(scene);
    return;
  }
  // A screen of the scene's flow may read the keys itself (its menu
  // navigation, a selection cursor): the same key must not act twice.
  auto* nav = FindNavigation(scene);
  const bool screenNavigates = nav && nav->readsMenuKeys();
  if (!screenNavigates && (key == "up" || key == "down")) {
    MoveCursor(scene, key == "up" ? -1 : 1);
    return;
  }
  // A focused field gets the editing keys and return even while a flow reads the menu keys; only
  // without one does return act on the key cursor.
  auto* f = focusedField();
  if (!f) {
    auto* at = keyCursor_.get();
    if (!screenNavigates && Usable(at) && (key == "return" || key == "enter")) {
      if (auto* b = dynamic_cast<ui::Button*>(at))
        b->Click();
      else if (auto* t = dynamic_cast<ui::Toggle*>(at))
        t->Click();
    }
    return;
  }
  if (key == "backspace")
    f->Backspace();
  else if (key == "delete")
    f->DeleteForward();
  else if (key == "left")
    f->MoveCaret(-1);
  else if (key == "right")
    f->MoveCaret(1);
  else if (key == "home")
    f->MoveCaretToStart();
  else if (key == "end")
    f->MoveCaretToEnd();
  else if (key == "escape")
    Focus(nullptr);
  else if (key == "return" || key == "enter")
    Submit(*f);
}

void UiDrawer::FocusNext(engine::Scene& scene) {
  std::vector<ui::InputField*> fields;
  ForEachActiveObject(scene, [&](engine::GameObject& o) {
    for (auto* f : o.GetComponents<ui::InputField>())
      if (Usable(f)) fields.push_back(f);
  });
  if (fields.empty()) return;
  // With no usable focus nothing is found and the first field is taken. The last field wraps round
  // to the first.
  auto it = std::find(fields.begin(), fields.end(), focusedField());
  Focus(it == fields.end() || std::next(it) == fields.end() ? fields.front() : *std::next(it));
}

void UiDrawer::MoveCursor(engine::Scene& scene, int step) {
  std::vector<ui::Selectable*> controls;
  ForEachActiveObject(scene, [&](engine::GameObject& o) {
    for (auto* c : o.GetComponents<ui::Selectable>())
      if (Usable(c)) controls.push_back(c);
  });
  if (controls.empty()) return;
  // The focused field wins over the key cursor, which may still point elsewhere.
  ui::Selectable* from = focusedField() ? focusedField() : keyCursor_.get();
  const auto it = std::find(controls.begin(), controls.end(), from);
  const int count = static_cast<int>(controls.size());
  // Without a starting point, down begins at the first control and up at the last. Adding count
  // keeps the remainder from going negative: with three controls, up from index 0 gives (0 - 1 +
  // 3) % 3 = 2.
  int at = it == controls.end() ? (step > 0 ? 0 : count - 1)
                                : (static_cast<int>(it - controls.begin()) + step + count) % count;
  ui::Selectable* next = controls[static_cast<std::size_t>(at)];
  keyCursor_ = engine::Ref<ui::Selectable>(*next);
  auto* field = dynamic_cast<ui::InputField*>(next);
  // For a control that is not a field this passes null, so typing no longer reaches the field the
  // cursor left.
  Focus(field);
}

void UiDrawer::Submit(ui::InputField& field) {
  // A button set on the field is the only one tried: if it refuses the click, the form is not
  // searched for another.
  if (auto* b = field.submitButton.get()) {
    b->Click();
    return;
  }
  // The form's button: the first one after the field under the same parent.
  engine::Transform* parent = field.transform().parent();
  if (!parent) return;
  bool afterField = false;
  for (auto* control : parent->gameObject().GetComponentsInChildren<ui::Selectable>()) {
    if (control == &field)
      afterField = true;
    else if (auto* b = dynamic_cast<ui::Button*>(control); b && afterField && Usable(b)) {
      b->Click();
      return;
    }
  }
}

void UiDrawer::UpdateControlStates(engine::Scene& scene) {
  auto* hovered = hovered_.get();
  auto* pressed = pressed_.get();
  auto* nav = FindNavigation(scene);
  // The flow's cursor goes before the drawer's own. A key cursor on an input field is left out, as
  // the focused field already draws its own frame.
  ui::Selectable* cursor = nav ? nav->menuCursorButton() : nullptr;
  if (!cursor && Usable(keyCursor_.get()) && !dynamic_cast<ui::InputField*>(keyCursor_.get()))
    cursor = keyCursor_.get();
  ForEachActiveObject(scene, [&](engine::GameObject& o) {
    for (auto* c : o.GetComponents<ui::Selectable>()) {
      // Hovered and cursor may be two different controls, and then both are highlighted. Either
      // may be null, which matches no control.
      c->highlighted = c == hovered || c == cursor;
      // Held down and still under the pointer.
      c->pressed = c == pressed && c == hovered;
    }
  });
}

}  // namespace uidraw
