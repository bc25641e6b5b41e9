#pragma once
// Weak handles to objects and components that the scene owns. A Ref reads as
// null once its target has been destroyed, so "an anchor that has been
// destroyed" is a plain null test.
#include <cstddef>
#include <memory>
#include <type_traits>

namespace engine {

// Held by every object and component; expiring it turns every Ref to the
// holder null at once.
class LifeToken {
 public:
  LifeToken() : alive_(std::make_shared<char>(0)) {}
  LifeToken(const LifeToken&) = delete;
  LifeToken& operator=(const LifeToken&) = delete;
  std::weak_ptr<const char> Watch() const { return alive_; }
  void Expire() { alive_.reset(); }
  bool alive() const { return alive_ != nullptr; }

 private:
  std::shared_ptr<char> alive_;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T& target) : ptr_(&target), watch_(TokenOf(target)) {}
  Ref(T* target) {
    if (target) {
      ptr_ = target;
      watch_ = TokenOf(*target);
    }
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}

  T* get() const { return watch_.expired() ? nullptr : ptr_; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { *this = Ref(); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<const char> watch_;
};

}  // namespace engine
