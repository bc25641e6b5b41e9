/*
 * Works out world placement on demand by combining local values up the chain of parents, so
 * nothing is cached and a moved parent shows at once in everything below it. The world setters run
 * the other way, through the inverse of the parent's placement. Changes of parent or order move
 * the object within or between a parent's child list and the scene's roots, then tell the scene
 * that its hierarchy changed.
 */
#include "engine/Transform.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/StrictFloat.h"

namespace engine {

// Scale acts on a point first, then rotation, then translation: with scale 2 and position (5, 0,
// 0), the local point (1, 0, 0) lands on (7, 0, 0).
glm::mat4 Transform::localMatrix() const {
  glm::mat4 m = glm::translate(glm::mat4(1), localPosition_);
  m *= glm::mat4_cast(localRotation_);
  return glm::scale(m, localScale_);
}

glm::mat4 Transform::localToWorldMatrix() const {
  return parent_ ? parent_->localToWorldMatrix() * localMatrix() : localMatrix();
}

glm::mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

glm::vec3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

glm::quat Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

// Multiplies the scales axis by axis and ignores rotation, so it is exact only while the axes line
// up. A child turned 90 degrees about z under a parent scaled (2, 1, 1) reports (2, 1, 1), though
// its y axis is the stretched one.
glm::vec3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

void Transform::SetPosition(glm::vec3 world) {
  localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

void Transform::SetRotation(glm::quat world) {
  // The world rotation is parent * local, so the parent's inverse has to stand on the left;
  // quaternions do not commute.
  localRotation_ = parent_ ? glm::inverse(parent_->rotation()) * world : world;
}

glm::vec3 Transform::TransformPoint(glm::vec3 local) const {
  return glm::vec3(localToWorldMatrix() * glm::vec4(local, 1));
}

glm::vec3 Transform::InverseTransformPoint(glm::vec3 world) const {
  return glm::vec3(worldToLocalMatrix() * glm::vec4(world, 1));
}

bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

bool Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return true;
  Scene& scene = owner_->scene();
  // IsChildOf counts the object itself, so making it its own parent is refused here too, before
  // any list is touched.
  if (parent && parent->IsChildOf(*this)) {
    scene.engine().log().Error("Cannot make " + owner_->name() + " a child of its own descendant " +
                               parent->gameObject().name());
    return false;
  }
  // Taken while the old parent is still linked, since all three are derived from it.
  glm::vec3 worldPos = position();
  glm::quat worldRot = rotation();
  glm::vec3 worldScale = lossyScale();

  if (parent_) {
    std::erase(parent_->children_, this);
  } else {
    std::erase(scene.roots_, owner_);
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
  } else {
    scene.roots_.push_back(owner_);
  }
  if (worldPositionStays) {
    SetPosition(worldPos);
    SetRotation(worldRot);
    glm::vec3 ps = parent_ ? parent_->lossyScale() : glm::vec3(1);
    // Divides out the new parent's scale: world scale 6 under a parent of 2 becomes 3. On an axis
    // where the parent is 0 the world value is kept, which avoids a division by zero.
    localScale_ =
        glm::vec3(ps.x != 0 ? worldScale.x / ps.x : worldScale.x, ps.y != 0 ? worldScale.y / ps.y : worldScale.y,
                  ps.z != 0 ? worldScale.z / ps.z : worldScale.z);
  }
  scene.MarkHierarchyChanged();
  scene.RefreshActive(*owner_);
  return true;
}

std::size_t Transform::GetSiblingIndex() const {
  const auto& list = parent_ ? parent_->children_ : std::vector<Transform*>{};
  if (parent_) return static_cast<std::size_t>(std::find(list.begin(), list.end(), this) - list.begin());
  const auto& roots = owner_->scene().roots_;
  return static_cast<std::size_t>(std::find(roots.begin(), roots.end(), owner_) - roots.begin());
}

void Transform::SetSiblingIndex(std::size_t index) {
  // The item is removed first, so the index counts positions among the others: moving A to 1 in A,
  // B, C gives B, A, C. Too large an index is clamped to the end.
  auto move = [index](auto& list, auto* item) {
    std::erase(list, item);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), item);
  };
  if (parent_) {
    move(parent_->children_, this);
  } else {
    move(owner_->scene().roots_, owner_);
  }
  owner_->scene().MarkHierarchyChanged();
}

// The cast wraps to the largest size_t, which SetSiblingIndex clamps to the end of the list.
void Transform::SetAsLastSibling() { SetSiblingIndex(static_cast<std::size_t>(-1)); }

// Goes down one path part at a time, taking the first child in sibling order when names repeat. An
// empty path returns this transform, and a trailing slash is ignored.
Transform* Transform::Find(std::string_view path) const {
  const Transform* at = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    const Transform* next = nullptr;
    for (Transform* c : at->children_)
      if (c->gameObject().name() == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return const_cast<Transform*>(at);
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

std::weak_ptr<const char> TokenOf(const Transform& t) { return t.gameObject().token_.Watch(); }

}  // namespace engine
