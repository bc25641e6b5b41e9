#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Component.h"
#include "engine/Transform.h"

namespace engine {

class Scene;
class Engine;

class GameObject {
 public:
  GameObject(Scene& scene, std::string name);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  Scene& scene() const { return *scene_; }
  Engine& engine() const;
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  int layer = 0;
  std::string tag = "Untagged";

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  // There is deliberately no "destroyed()" here: an object is freed at the end
  // of the frame that destroys it, so asking the object itself would read freed
  // memory. Whoever keeps an object across frames holds a Ref<GameObject> and
  // tests it for null.

  // Adds a component. On an active object outside a scene build, it wakes at once.
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent takes a Component type");
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& c = *owned;
    Attach(std::move(owned));
    return c;
  }

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (!c->destroyQueued_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (!c->destroyQueued_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // The object's own components first, then its descendants depth first.
  // Without includeInactive, inactive objects (and what lies below them) are skipped.
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(*this, includeInactive, out);
    return out;
  }
  // The first of GetComponentsInChildren's list, found without building the list.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    return FirstInChildren<T>(*this, includeInactive);
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
      if (auto* c = t->gameObject().GetComponent<T>()) return c;
    return nullptr;
  }

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Calls OnMessage on every component; logs an error when none answers.
  void SendMessage(std::string_view message);

 private:
  friend class Scene;
  friend class Transform;
  friend std::weak_ptr<const char> TokenOf(const GameObject& o) { return o.token_.Watch(); }
  friend std::weak_ptr<const char> TokenOf(const Transform& t);

  void Attach(std::unique_ptr<Component> component);
  template <class T>
  static T* FirstInChildren(const GameObject& o, bool includeInactive) {
    if (!includeInactive && !o.activeInHierarchy_) return nullptr;
    for (const auto& c : o.components_)
      if (!c->destroyQueued_)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    for (Transform* child : o.transform_.children())
      if (T* t = FirstInChildren<T>(child->gameObject(), includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  static void CollectInChildren(const GameObject& o, bool includeInactive, std::vector<T*>& out) {
    if (!includeInactive && !o.activeInHierarchy_) return;
    for (const auto& c : o.components_)
      if (!c->destroyQueued_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (Transform* child : o.transform_.children()) CollectInChildren<T>(child->gameObject(), includeInactive, out);
  }

  Scene* scene_;
  std::string name_;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
  LifeToken token_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyQueued_ = false;
};

}  // namespace engine
