/*
 * Takes a component through waking, enabling, disabling and destruction, with its tasks tied to
 * that life. Attaching a component and SetEnabled both end in RefreshEnabled, which compares the
 * stored flags with the present state and calls only the hooks still due. Scene, engine and log
 * are reached through owner_, so a component must be attached before any of them is used.
 */
#include "engine/Component.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"

namespace engine {

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }
Scene& Component::scene() const { return owner_->scene(); }
Engine& Component::engine() const { return owner_->scene().engine(); }
const Log& Component::log() const { return engine().log(); }
const std::string& Component::name() const { return owner_->name(); }

bool Component::isActiveAndEnabled() const { return enabled_ && owner_->activeInHierarchy() && !destroyed(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  RefreshEnabled();
}

// The demangled buffer comes from malloc, hence std::free. As an example, engine::Component
// becomes Component.
std::string Component::TypeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string full = status == 0 && demangled ? demangled.get() : mangled;
  auto colon = full.rfind("::");
  return colon == std::string::npos ? full : full.substr(colon + 2);
}

void Component::StartTask(Task task) {
  // A finished task, or one given to a destroyed component, is dropped.
  if (task.done() || destroyed()) return;
  if (tasks_.empty()) scene().withTasks_.push_back(this);
  tasks_.push_back(std::move(task));
}

std::size_t Component::runningTasks() const {
  return static_cast<std::size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](const Task& t) { return !t.done(); }));
}

void Component::SweepTasks() {
  std::erase_if(tasks_, [](const Task& t) { return t.done(); });
}

void Component::RefreshEnabled() {
  Scene& s = scene();
  if (destroyQueued_) return;
  if (s.buildDepth_ > 0 && !awoken_) {
    s.pendingWake_.push_back(this);
    return;
  }
  const bool active = owner_->activeInHierarchy();
  if (active && !awoken_) {
    // Set before the call, so a refresh from inside Awake does not run it again. Awake does not
    // wait for enabled_.
    awoken_ = true;
    Awake();
    // Awake may have destroyed this component, and OnEnable must not follow then.
    if (destroyQueued_) return;
  }
  if (active && enabled_) {
    if (!enabledState_) {
      enabledState_ = true;
      OnEnable();
      if (!started_) s.QueueStart(*this);
    }
  } else if (enabledState_) {
    enabledState_ = false;
    OnDisable();
  }
}

// OnDisable comes before OnDestroy; a component that never woke gets neither.
void Component::RunDestroy() {
  if (enabledState_) {
    enabledState_ = false;
    OnDisable();
  }
  if (awoken_) OnDestroy();
  tasks_.clear();
}

}  // namespace engine
