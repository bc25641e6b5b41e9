#include "window/stub/UiDrawerStub.h"

#include <algorithm>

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

void UiDrawer::Draw(engine::Engine&) {}

}  // namespace uidraw
