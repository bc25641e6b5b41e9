/*
 * Runs the effects showcase from one Update: the pointer is handled first, then the step keys,
 * then space. Both ways of stepping change index_fx and then refresh the label, which reads the
 * effect through CurrentEffect. Spawn uses the same lookup, so the label and the spawned copy
 * agree on the effect.
 */
#include "extras/GameManager.h"

#include "engine/Engine.h"
#include "engine/Inspector.h"

namespace extras {

std::string GameManager::LabelText(std::int32_t index, const std::string& effectName) {
  // Widened to 64 bits before adding 1, so the largest index cannot overflow.
  return "[" + std::to_string(static_cast<std::int64_t>(index) + 1) + "] " + effectName;
}

void GameManager::Start() { RefreshLabel(); }

void GameManager::Update() {
  const engine::InputMapping& input = engine().inputMapping();
  if (input.GetMouseButtonDown(0)) HandlePointer();

  // Either key counts, but pressing both in one frame still makes a single step.
  if (input.GetKeyDown("z") || input.GetKeyDown("left")) {
    SendGo("UI-arrow-left");
    StepBack();
    RefreshLabel();
  }
  if (input.GetKeyDown("x") || input.GetKeyDown("right")) {
    SendGo("UI-arrow-right");
    StepForward();
    RefreshLabel();
  }
  if (input.GetKeyDown("space")) Spawn({0, 0, 0});
}

void GameManager::HandlePointer() {
  const engine::Camera* camera = scene().mainCamera();
  if (!camera) return;
  ray = camera->ScreenPointToRay(engine().inputMapping().mousePosition());
  // A ray of zero length tests just the point under the pointer; depth is dropped because the
  // physics is flat.
  ray_cast_hit = engine::physics::Raycast2D(scene(), {ray.origin.x, ray.origin.y}, {0, 0});
  if (!ray_cast_hit) return;
  engine::GameObject& hit = ray_cast_hit.collider->gameObject();
  const std::string& name = hit.name();
  if (name == "BG") {
    // The ray starts at the camera's depth, so z is set to 0 to put the effect on the scene's
    // plane.
    Spawn({ray.origin.x, ray.origin.y, 0});
  } else if (name == "UI-arrow-right") {
    hit.SendMessage("Go");
    StepForward();
    RefreshLabel();
  } else if (name == "UI-arrow-left") {
    hit.SendMessage("Go");
    StepBack();
    RefreshLabel();
  } else if (name == "Instructions") {
    scene().Destroy(hit);
  }
}

void GameManager::StepForward() {
  // With three effects, stepping on from 2 gives 3, which wraps to 0.
  ++index_fx;
  if (index_fx >= static_cast<std::int32_t>(fx_prefabs.size())) index_fx = 0;
}

void GameManager::StepBack() {
  // With three effects, stepping back from 0 gives -1, which wraps to 2. An empty list leaves -1,
  // which CurrentEffect answers with null.
  --index_fx;
  if (index_fx < 0) index_fx = static_cast<std::int32_t>(fx_prefabs.size()) - 1;
}

const engine::ObjectTemplate* GameManager::CurrentEffect() const {
  if (index_fx < 0 || index_fx >= static_cast<std::int32_t>(fx_prefabs.size())) return nullptr;
  return &fx_prefabs[static_cast<std::size_t>(index_fx)];
}

void GameManager::RefreshLabel() {
  ui::TextMesh* label = text_fx_name.get();
  if (!label) return;
  const engine::ObjectTemplate* effect = CurrentEffect();
  label->text = LabelText(index_fx, effect ? effect->name : std::string());
}

void GameManager::SendGo(const char* arrowName) {
  // The scene is expected to hold both arrows; a missing one only loses its feedback.
  if (engine::GameObject* arrow = scene().Find(arrowName)) {
    arrow->SendMessage("Go");
  } else {
    log().Error(std::string("GameManager: no object named ") + arrowName);
  }
}

void GameManager::Spawn(glm::vec3 position) {
  const engine::ObjectTemplate* effect = CurrentEffect();
  // Two cases end here: an index outside the list, and an entry that is itself empty.
  if (!effect || !*effect) {
    log().Error("GameManager: no effect template at index " + std::to_string(index_fx));
    return;
  }
  // glm takes w first, so this is the identity rotation.
  scene().Instantiate(*effect, position, glm::quat(1, 0, 0, 0));
}

void GameManager::Inspect(engine::Inspector& in) const {
  std::vector<std::string> names;
  for (const auto& t : fx_prefabs) names.push_back(t.name);
  in("text_fx_name", text_fx_name);
  in("fx_prefabs", names);
  in("index_fx", index_fx);
  in("ray", engine::FormatVec(ray.origin) + " -> " + engine::FormatVec(ray.direction));
  in("ray_cast_hit", ray_cast_hit ? engine::FormatVec(ray_cast_hit.point) : std::string("none"));
}

}  // namespace extras
