// The drawing half of UiDrawer: every element of the active scene in
// hierarchy order, then the GUI labels, then the letterbox bars.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Engine.h"
#include "ui/PictureLooks.h"
#include "ui/UI.h"
#include "uidraw/UiDrawer.h"

namespace uidraw {

namespace {

ImU32 Color(glm::vec4 c) {
  // Each channel must fit its byte: a value over 1 would spill into the neighbouring channel when
  // the four are packed. 0.5 becomes 128.
  c = glm::clamp(c, glm::vec4(0), glm::vec4(1));
  return IM_COL32(static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
                  static_cast<int>(std::lround(c.b * 255)), static_cast<int>(std::lround(c.a * 255)));
}

glm::vec4 Faded(glm::vec4 c, float alpha) { return {c.r, c.g, c.b, c.a * alpha}; }

// The product of the alphas of every control group above and on the object.
float GroupAlpha(const engine::GameObject& object) {
  // Nested groups multiply: 0.5 inside 0.5 leaves 0.25, and a single group at 0 hides everything
  // below it.
  float alpha = 1;
  for (const engine::Transform* t = &object.transform(); t; t = t->parent())
    for (const auto* g : t->gameObject().GetComponents<ui::ControlGroup>()) alpha *= g->alpha;
  return alpha;
}

// DrawObject casts a text's own align to int and passes it to DrawText, so these numbers must stay
// in step with that enum.
constexpr int kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2;
const glm::vec4 kFieldBackground{0.07f, 0.08f, 0.11f, 0.95f};
const glm::vec4 kFieldText{1, 1, 1, 1};
const glm::vec4 kFocusRing{0.98f, 0.80f, 0.25f, 1};
const glm::vec4 kCheckMark{0.98f, 0.98f, 0.98f, 1};
const glm::vec4 kMissingPicture{0.55f, 0.55f, 0.58f, 1};

bool HasPixels(const render::Picture* picture) {
  const render::Texture* t = picture ? picture->texture.get() : nullptr;
  // Four entries per pixel, so a 2 x 2 texture needs exactly 16. A texture that has a size but not
  // its full pixel data counts as having none.
  return t && t->width > 0 && t->height > 0 &&
         t->pixels.size() == static_cast<std::size_t>(t->width) * static_cast<std::size_t>(t->height) * 4;
}

}  // namespace

ImFont* UiDrawer::FontFor(float windowPixels) const {
  if (fonts_.empty()) return ImGui::GetFont();
  // Relies on fonts_ being in ascending size, as the constructor fills it: the first match is then
  // the smallest that is large enough. A request for 21 pixels gets the 26 font, and one beyond
  // the largest gets the last.
  for (const Font& f : fonts_)
    if (f.pixels >= windowPixels) return f.font;
  return fonts_.back().font;
}

void UiDrawer::Draw(engine::Engine& engine) {
  SyncScreen(engine);
  // A minimized or tiny window shows nothing legible: nothing is drawn.
  if (box_.window.x < 8 || box_.window.y < 8) return;
  engine::Scene* scene = engine.activeScene();
  if (scene) {
    // Must come before the walk, because DrawObject reads the highlighted flags that this sets.
    UpdateControlStates(*scene);
    ForEachActiveObject(*scene, [&](engine::GameObject& o) { DrawObject(engine, o); });
  }
  DrawGuiLabels(engine);
  // The bars beside a reference screen of another shape than the window.
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  // The bars go on last so that they cover anything reaching outside the reference screen. Fit
  // leaves a gap on one axis at most: with a 1920 x 1080 screen in a 1280 x 1024 window, lo is (0,
  // 152) and hi is (1280, 872), so only the top and bottom bars are drawn.
  const glm::vec2 lo = box_.offset, hi = box_.offset + glm::vec2(box_.screen) * box_.scale;
  const glm::vec2 w(box_.window);
  const ImU32 black = IM_COL32(0, 0, 0, 255);
  if (lo.x > 0) {
    dl.AddRectFilled({0, 0}, {lo.x, w.y}, black);
    dl.AddRectFilled({hi.x, 0}, {w.x, w.y}, black);
  }
  if (lo.y > 0) {
    dl.AddRectFilled({0, 0}, {w.x, lo.y}, black);
    dl.AddRectFilled({0, hi.y}, {w.x, w.y}, black);
  }
}

namespace {

struct Line {
  const char* begin;
  const char* end;
  float width;
};

// The text's lines at this size: its own line breaks, and a break between
// words wherever a line would be wider than the room.
std::vector<Line> WrapLines(ImFont& font, float pixels, const char* begin, const char* end, float room) {
  std::vector<Line> lines;
  // The wrap function takes a factor on the font's baked size, not a size in pixels.
  const float scale = pixels / font.FontSize;
  for (const char* at = begin; at < end;) {
    const char* lineEnd = font.CalcWordWrapPositionA(scale, at, end, room);
    if (lineEnd == at) lineEnd = at + 1;  // a single character wider than the room still goes somewhere
    // The measured stretch may run past a line break, so the first one inside it ends the line
    // instead. A break right at the start gives an empty line, which keeps blank lines in the
    // text.
    const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(lineEnd - at)));
    const char* cut = newline ? newline : lineEnd;
    // Spaces at the end are left out of the width, or centred and right-aligned lines would sit
    // too far left.
    const char* trimmed = cut;
    while (trimmed > at && trimmed[-1] == ' ') --trimmed;
    lines.push_back({at, trimmed, font.CalcTextSizeA(pixels, FLT_MAX, 0, at, trimmed).x});
    // After a wrap the spaces at the break are skipped, so that the next line does not start with
    // them. After the text's own line break they are kept as indentation.
    at = newline ? newline + 1 : cut;
    while (!newline && at < end && *at == ' ') ++at;
  }
  return lines;
}

}  // namespace

// Sizes and padding come in reference pixels and are scaled to the window here. The padding
// narrows the room on the left and right only. verticalAlign is 0 for top, 1 for middle and 2 for
// bottom.
void UiDrawer::DrawText(const std::string& text, const Rect& rect, float referencePixels, glm::vec4 color, int align,
                        float padding, int verticalAlign) {
  if (text.empty() || color.a <= 0) return;
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  float pixels = std::max(referencePixels, 6.0f) * box_.scale;
  ImFont* font = FontFor(pixels);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const glm::vec2 topLeft = box_.ScreenToWindow({rect.min.x, rect.max.y});
  // At least one pixel each way, so that a rectangle narrower than its padding still gives a
  // positive room to wrap and fit into.
  const glm::vec2 room = glm::max(rect.size() * box_.scale - glm::vec2(2 * padding * box_.scale, 0), glm::vec2(1));
  // Text too long for one line wraps between words; a word wider than the
  // room, or text too tall even so, is drawn smaller, never cut.
  float widestWord = 0;
  for (const char* at = begin; at < end;) {
    const char* wordEnd = at;
    while (wordEnd < end && *wordEnd != ' ' && *wordEnd != '\n') ++wordEnd;
    widestWord = std::max(widestWord, font->CalcTextSizeA(pixels, FLT_MAX, 0, at, wordEnd).x);
    // Steps over the separator. After the last word this lands one past end, which the loop's test
    // catches.
    at = wordEnd + 1;
  }
  // A little under the room: the wrap measures words a shade wider than the text does.
  if (widestWord > room.x * 0.95f) pixels = std::max(pixels * room.x * 0.95f / widestWord, 6.0f);
  std::vector<Line> lines = WrapLines(*font, pixels, begin, end, room.x);
  // Each pass shrinks by the worse of the height and width ratios and wraps again, since smaller
  // text may need fewer lines. Four lines of 20 pixels in a room 40 high give 40 / 80 = 0.5 and go
  // on at 10. No pass goes below half, because the ratio is taken from the old wrapping and could
  // shrink too far. The text is not empty, so there is at least one line and height is never zero.
  for (int tries = 0; tries < 6; ++tries) {
    float widest = 0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    const float height = pixels * static_cast<float>(lines.size());
    const float fit = std::min(room.y / height, room.x / std::max(widest, 1.0f));
    if (fit >= 1 || pixels <= 6) break;
    pixels = std::max(pixels * std::max(fit, 0.5f), 6.0f);
    lines = WrapLines(*font, pixels, begin, end, room.x);
  }
  const float height = pixels * static_cast<float>(lines.size());
  // Half the spare height times 0, 1 or 2: with 60 pixels to spare the text starts 0, 30 or 60
  // below the top.
  float y = topLeft.y + (rect.size().y * box_.scale - height) * 0.5f * static_cast<float>(verticalAlign);
  for (const Line& l : lines) {
    float x = topLeft.x + padding * box_.scale;
    if (align == kAlignCenter) x = topLeft.x + (rect.size().x * box_.scale - l.width) * 0.5f;
    if (align == kAlignRight) x = topLeft.x + rect.size().x * box_.scale - padding * box_.scale - l.width;
    // Whole pixels keep the glyphs sharp.
    dl.AddText(font, pixels, {std::round(x), std::round(y)}, Color(color), l.begin, l.end);
    y += pixels;
  }
}

void UiDrawer::DrawObject(engine::Engine& engine, engine::GameObject& object) {
  const auto rect = ScreenRect(object);
  // Only this object is skipped; the walk still visits its children, which have rectangles of
  // their own.
  if (!rect || rect->size().x <= 0 || rect->size().y <= 0) return;
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  const float alpha = GroupAlpha(object);
  if (alpha <= 0) return;
  // The window's y runs down, so the top-left corner a takes the rectangle's max.y and the
  // bottom-right corner b its min.y.
  const glm::vec2 a = box_.ScreenToWindow({rect->min.x, rect->max.y});
  const glm::vec2 b = box_.ScreenToWindow({rect->max.x, rect->min.y});
  const float rounding = 6 * box_.scale;
  const bool isControl = object.GetComponent<ui::Button>() || object.GetComponent<ui::Toggle>();
  bool ring = false;  // drawn last, over a picture the control may carry
  bool pictureDrawn = false;
  const ui::Text* controlLabel = nullptr;  // a control's label goes over its picture
  bool labelOverPicture = false;
  // Settled before the loop, because the text may come before the image among the components and
  // must then wait for it.
  if (const auto* image = object.GetComponent<ui::Image>(); isControl && image && image->enabled())
    labelOverPicture = HasPixels(image->picture.get()) && textureFor;

  // Components are drawn in the order the object holds them, later ones over earlier ones. The
  // order of the casts matters too: input fields and toggles are also Selectables, so they have to
  // be tested before the general Selectable branch.
  for (const auto& owned : object.components()) {
    engine::Component* c = owned.get();
    if (!c->enabled()) continue;
    if (auto* panel = dynamic_cast<ui::Panel*>(c)) {
      if (panel->backdrop.a > 0)
        dl.AddRectFilled({a.x, a.y}, {b.x, b.y}, Color(Faded(panel->backdrop, alpha)), rounding);
    } else if (auto* field = dynamic_cast<ui::InputField*>(c)) {
      const bool focused = field == focusedField();
      dl.AddRectFilled({a.x, a.y}, {b.x, b.y}, Color(Faded(kFieldBackground, alpha)), rounding);
      // This ring is a colour and hides the flag of the same name outside: a field draws its own
      // frame here and never asks for the ring after the loop.
      const glm::vec4 ring = focused ? kFocusRing : field->CurrentLook();
      dl.AddRect({a.x, a.y}, {b.x, b.y}, Color(Faded(ring, alpha)), rounding, 0, (focused ? 3.0f : 2.0f) * box_.scale);
      // The text scrolls left when the caret would leave the field.
      const float pad = 10 * box_.scale;
      // Six tenths of the field's height, but at most 28 reference pixels: a field 40 high gets
      // 24, one 60 high gets 28.
      const float pixels = std::min(rect->size().y * 0.6f, 28.0f) * box_.scale;
      ImFont* font = FontFor(pixels);
      const std::string shown = field->shownText();
      // The caret is a byte offset into the real text, so the text before it is cut first and
      // masked afterwards; its width then matches what is shown.
      std::string beforeCaret = field->text().substr(0, std::min(field->caret(), field->text().size()));
      if (field->password) beforeCaret = ui::Masked(beforeCaret);
      const float caretX = font->CalcTextSizeA(pixels, FLT_MAX, 0, beforeCaret.c_str()).x;
      const float room = (b.x - a.x) - 2 * pad;
      // With a room of 200 and the caret at 250 the text moves left by 50, which puts the caret at
      // the right end of the room.
      const float scroll = std::max(0.0f, caretX - room);
      const float textY = std::round((a.y + b.y - pixels) * 0.5f);
      // The clip leaves half the padding on each side, so a caret at the very end of the room
      // still shows. It must be popped before the next component is drawn.
      dl.PushClipRect({a.x + pad * 0.5f, a.y}, {b.x - pad * 0.5f, b.y}, true);
      dl.AddText(font, pixels, {std::round(a.x + pad - scroll), textY}, Color(Faded(kFieldText, alpha)), shown.c_str());
      if (focused) {
        const float cx = std::round(a.x + pad - scroll + caretX) + 1;
        dl.AddLine({cx, textY}, {cx, textY + pixels}, Color(Faded(kFieldText, alpha)), std::max(1.0f, 2 * box_.scale));
      }
      dl.PopClipRect();
    } else if (auto* toggle = dynamic_cast<ui::Toggle*>(c)) {
      dl.AddRectFilled({a.x, a.y}, {b.x, b.y}, Color(Faded(toggle->CurrentLook(), alpha)), rounding);
      if ((toggle->highlighted || toggle->selected) && toggle->IsInteractable()) ring = true;
      // The check box on the left, ticked while on.
      const float side = (b.y - a.y) * 0.6f;
      // A margin of a fifth of the height and a side of three fifths centre the box vertically: a
      // toggle 50 high gets a box of 30, set in by 10.
      const glm::vec2 bo{a.x + (b.y - a.y) * 0.2f, a.y + (b.y - a.y) * 0.2f};
      dl.AddRect({bo.x, bo.y}, {bo.x + side, bo.y + side}, Color(Faded(kCheckMark, alpha)), 2, 0,
                 std::max(1.0f, 2 * box_.scale));
      if (toggle->isOn) {
        // The tick's corners as fractions of the side, y down: in a box of 30 it runs from (6, 15)
        // down to (12.6, 22.5) and up to (24.6, 6.6).
        const ImVec2 p[3] = {{bo.x + side * 0.2f, bo.y + side * 0.5f},
                             {bo.x + side * 0.42f, bo.y + side * 0.75f},
                             {bo.x + side * 0.82f, bo.y + side * 0.22f}};
        dl.AddPolyline(p, 3, Color(Faded(kCheckMark, alpha)), 0, std::max(1.5f, 3 * box_.scale));
      }
    } else if (auto* control = dynamic_cast<ui::Selectable*>(c)) {
      dl.AddRectFilled({a.x, a.y}, {b.x, b.y}, Color(Faded(control->CurrentLook(), alpha)), rounding);
      if ((control->highlighted || control->selected) && control->IsInteractable()) ring = true;
    } else if (auto* text = dynamic_cast<ui::Text*>(c); text && isControl && labelOverPicture) {
      controlLabel = text;
    } else if (auto* text = dynamic_cast<ui::Text*>(c)) {
      const int align = isControl ? kAlignCenter : static_cast<int>(text->align);
      DrawText(text->text, *rect, static_cast<float>(text->fontSize), Faded(text->color, alpha), align,
               isControl ? 6.0f : 0.0f);
    } else if (auto* image = dynamic_cast<ui::Image*>(c)) {
      const glm::vec4 tint = Faded(image->color, alpha);
      // A fully transparent image leaves pictureDrawn false, so a label held back for it is drawn
      // over the whole control.
      if (tint.a <= 0) continue;
      const ui::PictureLook* look = nullptr;
      if (image->picture)
        if (const auto* looks = engine.Service<ui::PictureLooks>()) look = looks->Find(image->picture->name);
      const render::Picture* picture = image->picture.get();
      const render::Texture* texture = picture ? picture->texture.get() : nullptr;
      // Without pixels, without a textureFor callback or with a handle of 0, the image falls
      // through to its look, and without a look to the grey card.
      const unsigned handle = HasPixels(picture) && textureFor ? textureFor(picture->texture) : 0;
      if (!picture) {
        dl.AddRectFilled({a.x, a.y}, {b.x, b.y}, Color(tint));
      } else if (handle != 0) {
        // The picture's own pixels: its rectangle of the texture, whose rows
        // the renderer keeps bottom row first, as GL reads them.
        const glm::vec2 texSize(static_cast<float>(texture->width), static_cast<float>(texture->height));
        // A width or height of zero stands for that of the whole texture.
        const glm::vec2 extent(picture->width > 0 ? picture->width : texSize.x,
                               picture->height > 0 ? picture->height : texSize.y);
        const glm::vec2 topLeft = glm::vec2(picture->x, picture->y) / texSize;
        const glm::vec2 bottomRight = (glm::vec2(picture->x, picture->y) + extent) / texSize;
        // The picture's y counts from the top while v counts from the bottom, so v is flipped. In
        // a 200 x 100 texture a picture at (50, 10) of 100 x 40 has corners (0.25, 0.1) and (0.75,
        // 0.5), which give uv0 (0.25, 0.9) and uv1 (0.75, 0.5).
        const glm::vec2 uv0{topLeft.x, 1 - topLeft.y}, uv1{bottomRight.x, 1 - bottomRight.y};
        dl.AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(handle)), {a.x, a.y}, {b.x, b.y},
                    {uv0.x, uv0.y}, {uv1.x, uv1.y}, Color(picture->color * texture->color * tint));
        pictureDrawn = true;
      } else if (look) {
        dl.AddRectFilled({a.x, a.y}, {b.x, b.y}, Color(look->fill * tint), 3 * box_.scale);
        if (look->outline.a > 0)
          dl.AddRect({a.x, a.y}, {b.x, b.y}, Color(look->outline * tint), 3 * box_.scale, 0,
                     std::max(1.0f, 2 * box_.scale));
        DrawText(look->caption, *rect, std::min(rect->size().y * 0.8f, 56.0f), look->captionColor * tint, kAlignCenter,
                 2);
      } else {
        // A picture nobody gave a look: a grey card with its name, so it can be found.
        dl.AddRectFilled({a.x, a.y}, {b.x, b.y}, Color(kMissingPicture * tint), 3 * box_.scale);
        DrawText(image->picture->name, *rect, 16, Faded({0.1f, 0.1f, 0.1f, 1}, tint.a), kAlignCenter, 4);
      }
    }
  }
  if (controlLabel) {
    // Over a picture with pixels the label sits at its foot on a dark strip,
    // so that both the picture and the label can be seen.
    if (pictureDrawn) {
      // The strip is the bottom quarter, measured up from min.y: a control 200 high gets a strip
      // of 50 with text of at most 40.
      const float strip = rect->size().y * 0.25f;
      const Rect foot{rect->min, {rect->max.x, rect->min.y + strip}};
      const glm::vec2 fa = box_.ScreenToWindow({foot.min.x, foot.max.y});
      dl.AddRectFilled({fa.x, fa.y}, {b.x, b.y}, Color(Faded({0, 0, 0, 0.6f}, alpha)));
      DrawText(controlLabel->text, foot, strip * 0.8f, Faded(controlLabel->color, alpha), kAlignCenter, 4.0f);
    } else {
      DrawText(controlLabel->text, *rect, static_cast<float>(controlLabel->fontSize), Faded(controlLabel->color, alpha),
               kAlignCenter, 6.0f);
    }
  }
  if (ring)
    dl.AddRect({a.x, a.y}, {b.x, b.y}, Color(Faded(kFocusRing, alpha)), rounding, 0, std::max(1.5f, 3 * box_.scale));
}

void UiDrawer::DrawGuiLabels(engine::Engine& engine) {
  const float height = static_cast<float>(box_.screen.y);
  for (const engine::GuiLabel& label : engine.guiLabels()) {
    // GUI labels measure from the top-left corner, y down.
    const Rect rect{{label.x, height - label.y - label.height}, {label.x + label.width, height - label.y}};
    const std::string& anchor = label.anchor;
    // "UpperLeft", "MiddleCenter", "LowerRight" and the like.
    const int align = anchor.ends_with("Center") ? kAlignCenter : anchor.ends_with("Right") ? kAlignRight : kAlignLeft;
    // An anchor that names neither Upper nor Lower is centred vertically, just as one without
    // Center or Right is aligned left.
    const int vertical = anchor.starts_with("Upper") ? 0 : anchor.starts_with("Lower") ? 2 : 1;
    DrawText(label.text, rect, static_cast<float>(label.fontSize > 0 ? label.fontSize : 14), label.color, align, 0,
             vertical);
  }
}

}  // namespace uidraw
