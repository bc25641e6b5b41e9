#pragma once
// A scene owns its objects. It runs the per-pass calls in hierarchy order and
// carries out destroys at the end of the frame.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Template.h"

namespace engine {

class Engine;
class Collider;
class Collider2D;
class Camera;

class Scene {
 public:
  Scene(Engine& engine, std::string name, int buildIndex);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  Engine& engine() const { return *engine_; }
  const std::string& name() const { return name_; }
  int buildIndex() const { return buildIndex_; }

  GameObject& CreateObject(std::string name, Transform* parent = nullptr);

  // While a build scope is open, new components wait with Awake and OnEnable
  // until the outermost scope closes, so that a scene or template can set every
  // field before any component wakes.
  class BuildScope {
   public:
    explicit BuildScope(Scene& scene);
    ~BuildScope();
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

   private:
    Scene& scene_;
  };

  GameObject& Instantiate(const ObjectTemplate& tmpl, Transform* parent = nullptr);
  GameObject& Instantiate(const ObjectTemplate& tmpl, glm::vec3 position, glm::quat rotation,
                          Transform* parent = nullptr);
  template <class T>
  T& Instantiate(const Template<T>& tmpl, Transform* parent = nullptr) {
    T* made = nullptr;
    {
      BuildScope scope(*this);
      made = &tmpl.build(*this);
      if (parent) made->transform().SetParent(parent, false);
    }
    return *made;
  }

  // Destroys take effect at the end of the frame (or after the delay, in
  // scaled game time). A Ref to the target reads null from then on.
  void Destroy(GameObject& object, double delaySeconds = 0);
  void Destroy(Component& component);

  const std::vector<GameObject*>& roots() const { return roots_; }
  // The first active object of that name, in hierarchy order.
  GameObject* Find(std::string_view name) const;
  // "a/b/c" from a root, through objects of those names.
  GameObject* FindByPath(std::string_view path) const;
  template <class T>
  T* FindComponent() const {
    for (GameObject* r : roots_)
      if (auto* c = r->GetComponentInChildren<T>()) return c;
    return nullptr;
  }
  std::size_t objectCount() const { return objects_.size(); }

  // The first active, enabled camera tagged "MainCamera".
  Camera* mainCamera() const;

  const std::vector<Collider*>& colliders() const { return colliders_; }
  const std::vector<Collider2D*>& colliders2D() const { return colliders2D_; }

  // Runs the Start of every enabled component in the subtree that has not
  // started yet, now and in hierarchy order, instead of before the next pass.
  // For objects a simulation step makes and the next step already reads: that
  // step must not depend on whether the engine ran its starts in between.
  void StartNow(GameObject& root);

  // Called by the engine, in this order, every frame.
  void RunStarts();
  void FixedUpdatePass();
  void UpdatePass();
  void GuiPass();
  void EndOfFrame();

 private:
  friend class GameObject;
  friend class Transform;
  friend class Component;
  friend class Collider;
  friend class Collider2D;
  friend class Camera;

  void MarkHierarchyChanged() { orderDirty_ = true; }
  void RefreshActive(GameObject& object);
  void WakeIfReady(Component& c);
  void QueueStart(Component& c);
  void RebuildOrder();
  void DestroyNow(GameObject& object);
  void DestroyNow(Component& component);
  template <class F>
  void Pass(F&& call);

  Engine* engine_;
  std::string name_;
  int buildIndex_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<GameObject*> roots_;
  std::vector<Component*> order_;
  std::vector<Component*> pendingStarts_;
  std::vector<Component*> pendingWake_;
  std::vector<Component*> withTasks_;
  struct PendingDestroy {
    Ref<GameObject> object;
    std::int64_t dueNs;
  };
  std::vector<PendingDestroy> pendingObjectDestroys_;
  std::vector<Ref<Component>> pendingComponentDestroys_;
  std::vector<Collider*> colliders_;
  std::vector<Collider2D*> colliders2D_;
  std::vector<Camera*> cameras_;
  int buildDepth_ = 0;
  bool orderDirty_ = true;
  std::vector<const Transform*> orderStack_;  // RebuildOrder's walk, kept so that a rebuild reuses it
  bool tearingDown_ = false;
};

}  // namespace engine
