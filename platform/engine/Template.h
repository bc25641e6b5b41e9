#pragma once
// Templates ("prefabs") are named factories: building one makes a fresh object
// hierarchy in a scene and returns its main component.
#include <functional>
#include <string>

namespace engine {

class GameObject;
class Scene;

struct ObjectTemplate {
  std::string name;
  std::function<GameObject&(Scene&)> build;
  explicit operator bool() const { return static_cast<bool>(build); }
};

template <class T>
struct Template {
  std::string name;
  std::function<T&(Scene&)> build;
  explicit operator bool() const { return static_cast<bool>(build); }
};

}  // namespace engine
