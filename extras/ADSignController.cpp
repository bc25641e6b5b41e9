/*
 * Each frame the sign checks for a pointer release, casts a ray from the main camera and, on a
 * hit, asks the application service to open its address; a message can trigger the same opening.
 */
#include "extras/ADSignController.h"

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Physics.h"
#include "services/Application.h"

namespace extras {

void ADSignController::Update() {
  const engine::InputMapping& input = engine().inputMapping();
  // Acts on the release, so holding the button down does not open the site again each frame.
  if (!input.GetMouseButtonUp(0)) return;
  const engine::Camera* camera = scene().mainCamera();
  if (!camera) return;
  const engine::Ray ray = camera->ScreenPointToRay(input.mousePosition());
  // Any object on the layer counts; the sign does not ask which one was hit.
  const std::uint32_t mask = engine::Layers::Mask(engine().layers().NameToLayer("Interactibles"));
  if (engine::physics::Raycast(scene(), ray, engine::physics::kInfinity, mask)) OpenWebsite();
}

void ADSignController::OpenWebsite() {
  auto* application = engine().Service<services::Application>();
  if (!application) {
    log().Warning("ADSignController: no application to open " + advertisedSiteAddress);
    return;
  }
  application->OpenURL(advertisedSiteAddress);
}

bool ADSignController::OnMessage(std::string_view message) {
  // False tells the sender that this component does not handle the message.
  if (message != "OpenWebsite") return false;
  OpenWebsite();
  return true;
}

void ADSignController::Inspect(engine::Inspector& in) const { in("advertisedSiteAddress", advertisedSiteAddress); }

}  // namespace extras
