#include "window/stub/UiDrawerStub.h"

#include <imgui.h>

#include <algorithm>

#include "engine/Engine.h"

namespace uidraw {

UiDrawer::UiDrawer(std::string&) {}

void UiDrawer::SetWindowSize(glm::ivec2 windowPixels) { window_ = glm::max(windowPixels, glm::ivec2(1)); }

std::optional<glm::vec2> UiDrawer::WindowToScreen(glm::vec2 p) const {
  // The reference screen, scaled to fit and centred; the bars outside map to nothing.
  const glm::vec2 ref(1920, 1080), win(window_);
  const float scale = std::min(win.x / ref.x, win.y / ref.y);
  const glm::vec2 offset = (win - ref * scale) * 0.5f;
  const glm::vec2 s = (p - offset) / scale;
  if (s.x < 0 || s.y < 0 || s.x > ref.x || s.y > ref.y) return std::nullopt;
  return glm::vec2(s.x, ref.y - s.y);
}

void UiDrawer::HandleEvent(engine::Engine&, const UiEvent&) {}

void UiDrawer::Draw(engine::Engine& engine) {
  // Only the scene's name and the GUI pass's labels, in ImGui's own font, so
  // a screenshot shows which scene it is.
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  const float scale = std::min(static_cast<float>(window_.x) / 1920.0f, static_cast<float>(window_.y) / 1080.0f);
  const ImVec2 offset{(static_cast<float>(window_.x) - 1920 * scale) / 2, (static_cast<float>(window_.y) - 1080 * scale) / 2};
  if (const engine::Scene* scene = engine.activeScene())
    list->AddText({offset.x + 8, offset.y + 8}, IM_COL32(230, 230, 230, 255), ("scene " + scene->name()).c_str());
  for (const engine::GuiLabel& label : engine.guiLabels()) {
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32({label.color.r, label.color.g, label.color.b, label.color.a});
    list->AddText({offset.x + label.x * scale, offset.y + label.y * scale}, colour, label.text.c_str());
  }
}

}  // namespace uidraw
