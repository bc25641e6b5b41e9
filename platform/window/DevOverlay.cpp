#include "window/DevOverlay.h"

#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "engine/Transform.h"

namespace window {

namespace {

class Fields final : public engine::Inspector {
 public:
  std::vector<std::pair<std::string, std::string>> list;
  void Text(std::string_view field, std::string value) override { list.emplace_back(std::string(field), std::move(value)); }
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

void DevOverlay::DrawObject(engine::GameObject& object) {
  ImGui::PushID(&object);
  const bool leaf = object.transform().children().empty() && object.components().empty();
  const ImGuiTreeNodeFlags flags = leaf ? ImGuiTreeNodeFlags_Leaf : ImGuiTreeNodeFlags_None;
  if (!object.activeSelf()) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(140, 140, 140, 255));
  const bool open = ImGui::TreeNodeEx(object.name().c_str(), flags, "%s%s", object.name().c_str(),
                                      object.activeSelf() ? "" : " (inactive)");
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

void DevOverlay::Draw(engine::Engine& engine, double frameSeconds) {
  smoothedFrame_ = smoothedFrame_ == 0 ? frameSeconds : smoothedFrame_ * 0.95 + frameSeconds * 0.05;
  if (!visible) return;
  ImGui::SetNextWindowPos({10, 10}, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize({460, 560}, ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Developer overlay (F1)")) {
    ImGui::Text("frame %.2f ms (%.0f fps), frame %lld, fixed steps %lld", smoothedFrame_ * 1000,
                smoothedFrame_ > 0 ? 1 / smoothedFrame_ : 0.0, static_cast<long long>(engine.time().frameCount()),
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
  ImGui::End();
}

}  // namespace window
