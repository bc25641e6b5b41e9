/*
 * Handles an object's own active flag, the components it owns and the messages sent to them by
 * name. Effects that reach beyond the object, such as refreshing the active state, go through the
 * scene.
 */
#include "engine/GameObject.h"

#include "engine/Engine.h"
#include "engine/Scene.h"

namespace engine {

GameObject::GameObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() = default;

Engine& GameObject::engine() const { return scene_->engine(); }

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  scene_->RefreshActive(*this);
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  c.owner_ = this;
  components_.push_back(std::move(component));
  scene_->MarkHierarchyChanged();
  // Comes last because it reaches the scene through owner_ and may call Awake, which then finds
  // the component already in the list.
  c.RefreshEnabled();
}

void GameObject::SendMessage(std::string_view message) {
  bool answered = false;
  // A handler may add components; walk by index over the ones present now.
  const std::size_t count = components_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component& c = *components_[i];
    if (c.destroyQueued_) continue;
    if (c.OnMessage(message)) answered = true;
  }
  // One answering component is enough to prevent the error.
  if (!answered) engine().log().Error("SendMessage " + std::string(message) + " has no receiver!");
}

}  // namespace engine
