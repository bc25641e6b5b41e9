/*
 * Owns a scene's objects and takes them through waking, starting, the per-frame passes and
 * destruction. objects_ holds the ownership; the root list, child lists and work queues only point
 * at what it owns, so DestroyNow has to clear them as it removes something. Inside a BuildScope,
 * waking waits until the outermost scope closes. Destroy merely queues, and EndOfFrame does the
 * removal. The passes walk a flattened component list that is rebuilt once orderDirty_ is set.
 */
#include "engine/Scene.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Physics.h"

namespace engine {

Scene::Scene(Engine& engine, std::string name, int buildIndex)
    : engine_(&engine), name_(std::move(name)), buildIndex_(buildIndex) {}

Scene::~Scene() {
  tearingDown_ = true;
  // Copy: destroying edits the root list.
  auto roots = roots_;
  for (GameObject* r : roots) DestroyNow(*r);
}

GameObject& Scene::CreateObject(std::string name, Transform* parent) {
  objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
  GameObject& o = *objects_.back();
  roots_.push_back(&o);
  if (parent) o.transform().SetParent(parent, false);
  MarkHierarchyChanged();
  return o;
}

Scene::BuildScope::BuildScope(Scene& scene) : scene_(scene) { ++scene_.buildDepth_; }

Scene::BuildScope::~BuildScope() {
  // Scopes nest, and only the one that brings the depth back to 0 wakes anything, so a template
  // built within another waits for the whole to be finished.
  if (--scene_.buildDepth_ > 0) return;
  // Wake in the order the components were added; waking may add more.
  for (std::size_t i = 0; i < scene_.pendingWake_.size(); ++i) {
    Component* c = scene_.pendingWake_[i];
    if (!c->destroyQueued_) c->RefreshEnabled();
  }
  scene_.pendingWake_.clear();
}

GameObject& Scene::Instantiate(const ObjectTemplate& tmpl, Transform* parent) {
  GameObject* made = nullptr;
  {
    // The block ends the scope after the parent is set but before the return, so with no outer
    // scope open the caller gets an object whose components have been woken.
    BuildScope scope(*this);
    made = &tmpl.build(*this);
    if (parent) made->transform().SetParent(parent, false);
  }
  return *made;
}

GameObject& Scene::Instantiate(const ObjectTemplate& tmpl, glm::vec3 position, glm::quat rotation, Transform* parent) {
  GameObject* made = nullptr;
  {
    BuildScope scope(*this);
    made = &tmpl.build(*this);
    if (parent) made->transform().SetParent(parent, false);
    // Placed after parenting and before the scope closes, so components already have their parent
    // and pose when they wake.
    made->transform().SetPosition(position);
    made->transform().SetRotation(rotation);
  }
  return *made;
}

void Scene::Destroy(GameObject& object, double delaySeconds) {
  // The flag is set by DestroyNow and not here, so two calls queue two entries. The one due first
  // does the work, and the other's Ref then reads null.
  if (object.destroyQueued_) return;
  // A negative delay counts as 0, and adding 0.5 rounds to the nearest nanosecond: 0.25 s becomes
  // 250000000.
  const auto delayNs = static_cast<std::int64_t>(std::max(0.0, delaySeconds) * 1e9 + 0.5);
  pendingObjectDestroys_.push_back({Ref<GameObject>(object), engine_->time().scaledNs() + delayNs});
}

void Scene::Destroy(Component& component) {
  if (component.destroyQueued_) return;
  pendingComponentDestroys_.push_back(Ref<Component>(component));
}

GameObject* Scene::Find(std::string_view name) const {
  // Depth first through active objects, roots in order.
  std::vector<const Transform*> stack;
  // Pushed in reverse so that the first root is popped first; children are pushed the same way
  // below.
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(&(*it)->transform());
  while (!stack.empty()) {
    const Transform* t = stack.back();
    stack.pop_back();
    GameObject& o = t->gameObject();
    // Skipping an object skips its whole subtree, since its children are not pushed.
    if (!o.activeInHierarchy() || o.destroyQueued_) continue;
    if (o.name() == name) return &o;
    const auto& kids = t->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return nullptr;
}

GameObject* Scene::FindByPath(std::string_view path) const {
  auto slash = path.find('/');
  // "A/B/C" splits into the root name "A" and the rest "B/C". If a root has the right name but
  // lacks the rest, the loop goes on to the next root of that name. Unlike in Find, an inactive
  // root still matches.
  std::string_view first = path.substr(0, slash);
  for (GameObject* r : roots_) {
    if (r->name() != first || r->destroyQueued_) continue;
    if (slash == std::string_view::npos) return r;
    if (Transform* t = r->transform().Find(path.substr(slash + 1))) return &t->gameObject();
  }
  return nullptr;
}

Camera* Scene::mainCamera() const {
  // Where several enabled cameras carry the tag, the one switched on first wins.
  for (Camera* c : cameras_)
    if (c->gameObject().tag == "MainCamera" && c->isActiveAndEnabled()) return c;
  return nullptr;
}

void Scene::RefreshActive(GameObject& object) {
  const Transform* parent = object.transform().parent();
  // Reads the parent's stored state, so that must be current; the recursion ensures it by working
  // downwards.
  const bool now = object.activeSelf_ && (!parent || parent->gameObject().activeInHierarchy_);
  if (now != object.activeInHierarchy_) {
    object.activeInHierarchy_ = now;
    // Components first, then children: a parent wakes before what lies below it.
    const std::size_t count = object.components_.size();
    // The count is taken beforehand, so components added by this waking are not refreshed here.
    for (std::size_t i = 0; i < count; ++i) object.components_[i]->RefreshEnabled();
  }
  for (std::size_t i = 0; i < object.transform().children().size(); ++i)
    RefreshActive(object.transform().children()[i]->gameObject());
}

void Scene::QueueStart(Component& c) {
  // Keeps a component in the list at most once.
  if (c.startQueued_) return;
  c.startQueued_ = true;
  pendingStarts_.push_back(&c);
}

void Scene::RunStarts() {
  // The size is read again on each turn, so whatever a Start queues is handled in this same call.
  for (std::size_t i = 0; i < pendingStarts_.size(); ++i) {
    Component* c = pendingStarts_[i];
    c->startQueued_ = false;
    // A component that is disabled at its turn leaves the queue unstarted. Its startQueued_ is
    // already false, so QueueStart can accept it again.
    if (c->destroyQueued_ || c->started_ || !c->enabledState_) continue;
    c->started_ = true;
    c->Start();
  }
  pendingStarts_.clear();
}

void Scene::StartNow(GameObject& root) {
  std::vector<Component*> due;
  std::vector<const Transform*> stack{&root.transform()};
  while (!stack.empty()) {
    const Transform* t = stack.back();
    stack.pop_back();
    for (const auto& c : t->gameObject().components_) due.push_back(c.get());
    const auto& kids = t->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  // By Ref: a Start may destroy what follows it.
  std::vector<Ref<Component>> refs(due.begin(), due.end());
  for (auto& ref : refs) {
    Component* c = ref.get();
    // Takes only components that are waiting in the start queue. They stay in it with startQueued_
    // set, and RunStarts later passes over them because started_ is true.
    if (!c || c->destroyQueued_ || c->started_ || !c->startQueued_ || !c->enabledState_) continue;
    c->started_ = true;
    c->Start();
  }
}

// Lists components in depth-first order: those of an object, then its children's, then the next
// root's. The stack is a member, so its memory is reused between rebuilds.
void Scene::RebuildOrder() {
  order_.clear();
  std::vector<const Transform*>& stack = orderStack_;
  stack.clear();
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(&(*it)->transform());
  while (!stack.empty()) {
    const Transform* t = stack.back();
    stack.pop_back();
    for (const auto& c : t->gameObject().components_) order_.push_back(c.get());
    const auto& kids = t->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  orderDirty_ = false;
}

template <class F>
void Scene::Pass(F&& call) {
  // order_ holds bare pointers that DestroyNow does not erase; it calls MarkHierarchyChanged
  // instead, so this rebuild must come before the walk.
  if (orderDirty_) RebuildOrder();
  // order_ is not rebuilt during the pass; what is added now runs from the next pass on.
  for (Component* c : order_)
    if (c->ShouldRun()) call(*c);
}

void Scene::FixedUpdatePass() {
  Pass([](Component& c) { c.FixedUpdate(); });
}

void Scene::UpdatePass() {
  Pass([](Component& c) { c.Update(); });
}

void Scene::GuiPass() {
  Pass([](Component& c) { c.OnGUI(); });
}

void Scene::EndOfFrame() {
  const std::int64_t now = engine_->time().scaledNs();
  // Destroys may queue further destroys (an OnDestroy that removes another
  // object); those wait for the next frame.
  auto components = std::move(pendingComponentDestroys_);
  // A moved-from vector has no guaranteed content, so it is emptied before the destroys below can
  // add to it.
  pendingComponentDestroys_.clear();
  for (auto& ref : components)
    if (Component* c = ref.get()) DestroyNow(*c);

  std::vector<Ref<GameObject>> due;
  // Due objects are gathered first and destroyed afterwards, because a destroy may append to the
  // very list being filtered. Entries whose target is already gone are dropped.
  std::erase_if(pendingObjectDestroys_, [&](const PendingDestroy& p) {
    if (!p.object) return true;
    if (p.dueNs > now) return false;
    due.push_back(p.object);
    return true;
  });
  // Refs, not addresses: an earlier entry may have taken this one with it (a
  // parent destroyed first), and an object made by an OnDestroy since then
  // may sit at the address it had.
  for (auto& ref : due)
    if (GameObject* o = ref.get()) DestroyNow(*o);

  for (std::size_t i = 0; i < withTasks_.size();) {
    Component* c = withTasks_[i];
    c->SweepTasks();
    if (c->tasks_.empty()) {
      // Fills the gap with the last entry, which is quick but does not keep the order. i stays
      // put, because the entry moved here has not been swept yet.
      withTasks_[i] = withTasks_.back();
      withTasks_.pop_back();
    } else {
      ++i;
    }
  }
}

void Scene::DestroyNow(Component& component) {
  if (component.destroyQueued_) return;
  // Runs before the token expires, so Refs to the component still resolve during its callbacks.
  component.RunDestroy();
  component.destroyQueued_ = true;
  component.token_.Expire();
  // These lists hold bare pointers and must let go before components_ drops the component. After
  // that, the reference is dead.
  std::erase(pendingStarts_, &component);
  std::erase(pendingWake_, &component);
  std::erase(withTasks_, &component);
  GameObject& owner = component.gameObject();
  std::erase_if(owner.components_, [&](const auto& u) { return u.get() == &component; });
  MarkHierarchyChanged();
}

void Scene::DestroyNow(GameObject& object) {
  if (object.destroyQueued_) return;
  std::vector<GameObject*> subtree;
  std::vector<Transform*> stack{&object.transform()};
  while (!stack.empty()) {
    Transform* t = stack.back();
    stack.pop_back();
    subtree.push_back(&t->gameObject());
    for (auto it = t->children().rbegin(); it != t->children().rend(); ++it) stack.push_back(*it);
  }
  // The whole subtree is marked before any callback runs, so a nested DestroyNow on one of its
  // objects returns at once.
  for (GameObject* o : subtree) o->destroyQueued_ = true;
  // Every RunDestroy finishes before the first token expires, so callbacks can still reach the
  // rest of the subtree through Refs. Parents come before their children.
  for (GameObject* o : subtree)
    for (std::size_t i = 0; i < o->components_.size(); ++i) o->components_[i]->RunDestroy();
  for (GameObject* o : subtree) {
    for (auto& c : o->components_) {
      c->destroyQueued_ = true;
      c->token_.Expire();
      std::erase(pendingStarts_, c.get());
      std::erase(pendingWake_, c.get());
      std::erase(withTasks_, c.get());
    }
    o->token_.Expire();
  }
  // Only the top object is unlinked; links further down vanish with their owners.
  if (Transform* p = object.transform().parent()) {
    std::erase(p->children_, &object.transform());
  } else {
    std::erase(roots_, &object);
  }
  // Sorted, so that removing a subtree from a large scene stays one pass.
  std::sort(subtree.begin(), subtree.end());
  std::erase_if(objects_, [&](const std::unique_ptr<GameObject>& u) {
    return std::binary_search(subtree.begin(), subtree.end(), u.get());
  });
  MarkHierarchyChanged();
}

}  // namespace engine
