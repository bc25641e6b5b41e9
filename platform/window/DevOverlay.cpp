/*
 * Draws the developer window with Dear ImGui, reading values from the running engine at the moment
 * of drawing. Draw keeps a running average of the frame time even while hidden; when shown, it
 * docks the window with PlaceOverlay, prints the counters, then the panels, then walks the active
 * scene from its roots through DrawObject. Panels and components report through the same inspector
 * interface, so one collector turns both into text rows.
 */
#include "window/DevOverlay.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "engine/Transform.h"

namespace window {

namespace {

// Collects what an object reports as name and value pairs, in the order reported. Both strings are
// owned copies, so the rows can be printed after the reporting call has returned.
class Fields final : public engine::Inspector {
 public:
  std::vector<std::pair<std::string, std::string>> list;
  void Text(std::string_view field, std::string value) override {
    list.emplace_back(std::string(field), std::move(value));
  }
};

void FieldTable(const Fields& fields) {
  for (const auto& [name, value] : fields.list) ImGui::Text("  %s = %s", name.c_str(), value.c_str());
}

void FieldTable(const engine::Component& component) {
  Fields fields;
  component.Inspect(fields);
  FieldTable(fields);
}

}  // namespace

// Draws one object's node and recurses into its children while the node is open. The object's
// address goes on the ID stack because siblings may share a name and would otherwise open and
// close together.
void DevOverlay::DrawObject(engine::GameObject& object) {
  ImGui::PushID(&object);
  const bool leaf = object.transform().children().empty() && object.components().empty();
  const ImGuiTreeNodeFlags flags = leaf ? ImGuiTreeNodeFlags_Leaf : ImGuiTreeNodeFlags_None;
  if (!object.activeSelf()) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(140, 140, 140, 255));
  const bool open = ImGui::TreeNodeEx(object.name().c_str(), flags, "%s%s", object.name().c_str(),
                                      object.activeSelf() ? "" : " (inactive)");
  // Popped before the children are drawn, so that an active child does not inherit the grey of an
  // inactive parent.
  if (!object.activeSelf()) ImGui::PopStyleColor();
  if (open) {
    const glm::vec3 p = object.transform().position();
    ImGui::TextDisabled("position %.2f %.2f %.2f", p.x, p.y, p.z);
    for (const auto& component : object.components()) {
      ImGui::TextColored(ImVec4(0.6f, 0.8f, 1, 1), "%s", component->TypeName().c_str());
      FieldTable(*component);
    }
    for (engine::Transform* child : object.transform().children()) DrawObject(child->gameObject());
    ImGui::TreePop();
  }
  ImGui::PopID();
}

// For 1280 x 720 this gives a width of 230.4, a height of 403.2, a top edge at 302.4 and a scale
// of 1. The top edge lies at 42 % of the height, just under the life bars' band.
OverlayPlacement PlaceOverlay(float width, float height) {
  OverlayPlacement p;
  // Under a fifth of the width keeps it left of where side 1's fighter
  // starts; the top 40 % of the height holds the life bars and the timer.
  p.width = std::min(0.18f * width, 400.f);
  p.height = 0.56f * height;
  p.x = 0.01f * width;
  p.y = height - p.height - 0.02f * height;
  p.fontScale = std::clamp(height / 720.f, 0.7f, 1.5f);
  return p;
}

void DevOverlay::Draw(engine::Engine& engine, double frameSeconds) {
  // Zero stands for no sample yet, so the first frame is taken whole. After that a 36 ms frame
  // moves an average of 16 ms to just 17 ms.
  smoothedFrame_ = smoothedFrame_ == 0 ? frameSeconds : smoothedFrame_ * 0.95 + frameSeconds * 0.05;
  if (!visible) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const OverlayPlacement place = PlaceOverlay(display.x, display.y);
  // Docked again whenever the window's size changes; moved by hand otherwise.
  const bool resized = display.x != placedFor_[0] || display.y != placedFor_[1];
  placedFor_[0] = display.x;
  placedFor_[1] = display.y;
  // The stored size starts at zero, so the first shown frame docks too.
  const ImGuiCond when = resized ? ImGuiCond_Always : ImGuiCond_FirstUseEver;
  ImGui::SetNextWindowPos({place.x, place.y}, when);
  ImGui::SetNextWindowSize({place.width, place.height}, when);
  // Half transparent, so that the fight shows through.
  ImGui::SetNextWindowBgAlpha(0.5f);
  if (ImGui::Begin("Developer overlay (F1)")) {
    ImGui::SetWindowFontScale(place.fontScale);
    ImGui::TextWrapped("frame %.2f ms (%.0f fps), frame %lld, fixed steps %lld", smoothedFrame_ * 1000,
                       smoothedFrame_ > 0 ? 1 / smoothedFrame_ : 0.0,
                       static_cast<long long>(engine.time().frameCount()),
                       static_cast<long long>(engine.time().fixedStepCount()));
    for (const OverlayPanel& panel : panels_) {
      Fields fields;
      if (panel.describe) panel.describe(engine, fields);
      if (!fields.list.empty() && ImGui::CollapsingHeader(panel.title.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        FieldTable(fields);
    }
    engine::Scene* scene = engine.activeScene();
    if (scene && ImGui::CollapsingHeader(("Scene " + scene->name()).c_str(), ImGuiTreeNodeFlags_DefaultOpen))
      for (engine::GameObject* root : scene->roots()) DrawObject(*root);
  }
  // Dear ImGui wants End after each Begin, even when Begin returns false for a collapsed window.
  ImGui::End();
}

}  // namespace window
