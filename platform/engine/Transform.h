#pragma once
// Position, rotation and scale of an object relative to its parent, and the
// object's place among its siblings.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class GameObject;
class Transform;

// A Ref to a transform lives as long as its object.
std::weak_ptr<const char> TokenOf(const Transform& t);

class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject& gameObject() const { return *owner_; }

  glm::vec3 localPosition() const { return localPosition_; }
  glm::quat localRotation() const { return localRotation_; }
  glm::vec3 localScale() const { return localScale_; }
  void SetLocalPosition(glm::vec3 p) { localPosition_ = p; }
  void SetLocalRotation(glm::quat r) { localRotation_ = r; }
  void SetLocalScale(glm::vec3 s) { localScale_ = s; }

  glm::vec3 position() const;
  glm::quat rotation() const;
  glm::vec3 lossyScale() const;
  void SetPosition(glm::vec3 world);
  void SetRotation(glm::quat world);

  glm::mat4 localMatrix() const;
  glm::mat4 localToWorldMatrix() const;
  glm::mat4 worldToLocalMatrix() const;
  glm::vec3 TransformPoint(glm::vec3 local) const;
  glm::vec3 InverseTransformPoint(glm::vec3 world) const;
  glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
  glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }
  glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }

  Transform* parent() const { return parent_; }
  // Re-parents (null: to the scene root). With worldPositionStays the object
  // keeps its world placement; without it, its local values. A parent below
  // the object itself is refused (logged), since it would cut the object off
  // the scene.
  bool SetParent(Transform* parent, bool worldPositionStays = true);
  std::size_t childCount() const { return children_.size(); }
  Transform& GetChild(std::size_t i) const { return *children_.at(i); }
  const std::vector<Transform*>& children() const { return children_; }
  std::size_t GetSiblingIndex() const;
  void SetSiblingIndex(std::size_t index);
  void SetAsLastSibling();
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  bool IsChildOf(const Transform& ancestor) const;  // true for itself too

  // A direct child by name, or a path of child names "a/b/c".
  Transform* Find(std::string_view path) const;
  Transform* root();

 private:
  friend class Scene;
  friend class GameObject;
  GameObject* owner_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  glm::vec3 localPosition_{0, 0, 0};
  glm::quat localRotation_{1, 0, 0, 0};
  glm::vec3 localScale_{1, 1, 1};
};

}  // namespace engine
