#pragma once
// The base of every scene component. The engine calls the hooks in hierarchy
// order, then component order, and never on inactive objects or disabled
// components.
#include <string>
#include <string_view>
#include <vector>

#include "engine/Ref.h"
#include "engine/Task.h"

namespace engine {

class Engine;
class GameObject;
class Inspector;
class Log;
class Scene;
class Transform;

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component();

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  Scene& scene() const;
  Engine& engine() const;
  const Log& log() const;
  const std::string& name() const;  // the object's name

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;
  // A component kept across frames is held as a Ref<T>, which reads as null
  // once it is destroyed; the component itself cannot be asked after its frame.

  // The class name without namespaces, as the inspector and the runner show it.
  std::string TypeName() const;

  // Declares the fields that automation may read (print, expect, dump).
  virtual void Inspect(Inspector& inspector) const {}
  // Answers a message sent by name; true when this component handled it.
  virtual bool OnMessage(std::string_view message) { return false; }

  // Runs a task on this component's lifetime: the task is destroyed, without
  // resuming, when the component is.
  void StartTask(Task task);
  void StopAllTasks() { tasks_.clear(); }
  std::size_t runningTasks() const;

 protected:
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void OnGUI() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

 private:
  friend class GameObject;
  friend class Scene;
  friend std::weak_ptr<const char> TokenOf(const Component& c) { return c.token_.Watch(); }

  bool destroyed() const { return !token_.alive(); }
  bool ShouldRun() const { return started_ && enabled_ && enabledState_; }
  void RunAwake();
  void RefreshEnabled();  // OnEnable/OnDisable to match the active state
  void RunDestroy();
  void SweepTasks();

  GameObject* owner_ = nullptr;
  LifeToken token_;
  std::vector<Task> tasks_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  bool enabledState_ = false;  // OnEnable called and OnDisable not since
  bool destroyQueued_ = false;
};

}  // namespace engine
