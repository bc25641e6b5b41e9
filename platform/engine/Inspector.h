/*
 * Chooses a text form for a field's value at compile time, from its static type. An Inspector is
 * called like a function with a field name and a value; the call operator runs ToText and passes
 * the result to the virtual Text, which a subclass implements. ToText recurses through optionals
 * and vectors and leaves numbers, glm vectors and names to the functions declared first.
 */
#pragma once
// One small hook through which a component shows its fields to automation.
// A component lists its fields by name; values become text here: numbers in
// their shortest exact form, booleans as true/false, references as the
// referenced object's name or "none".
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Ref.h"

namespace engine {

class GameObject;
class Component;
class Transform;

std::string FormatNumber(double value);
std::string FormatNumber(float value);
std::string FormatVec(glm::vec2 v);
std::string FormatVec(glm::vec3 v);
std::string FormatVec(glm::vec4 v);
std::string NameOf(const GameObject* object);
std::string NameOf(const Component* component);
std::string NameOf(const Transform* transform);

template <class T>
std::string ToText(const T& value);

namespace detail {
// These traits use partial specialisation to recognise a Ref, optional, vector or shared_ptr
// whatever its element type, which is_same cannot do.
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
}  // namespace detail

// The first matching branch wins, so their order matters. bool stands before the integral branch,
// which would write 1 or 0, and the string branch stands before the pointer branch, so a const
// char* is copied as text and not passed to NameOf.
template <class T>
std::string ToText(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    // An enum without a usable EnumName overload falls back to its number.
    if constexpr (requires { EnumName(value); }) {
      return std::string(EnumName(value));
    } else {
      return std::to_string(static_cast<long long>(value));
    }
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return FormatNumber(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_same_v<T, glm::vec2> || std::is_same_v<T, glm::vec3> || std::is_same_v<T, glm::vec4>) {
    return FormatVec(value);
  } else if constexpr (detail::IsRef<T>::value) {
    return NameOf(value.get());
  } else if constexpr (std::is_pointer_v<T>) {
    return NameOf(value);
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? ToText(*value) : std::string("none");
  } else if constexpr (detail::IsVector<T>::value) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      // The separator goes before every element but the first: {1, 2} gives "[1, 2]" and an empty
      // vector gives "[]".
      if (i) out += ", ";
      out += ToText(value[i]);
    }
    return out + "]";
  } else if constexpr (requires { DisplayName(value); }) {
    return std::string(DisplayName(value));
  } else if constexpr (detail::IsSharedPtr<T>::value) {
    // A pointee without a name member can only be reported as present or absent.
    if constexpr (requires { value->name; }) {
      return value ? std::string(value->name) : std::string("none");
    } else {
      return value ? std::string("set") : std::string("none");
    }
  } else {
    // The condition depends on T, so it fails only when this branch is instantiated and not for
    // every use of the template.
    static_assert(sizeof(T) == 0, "no text form for this field type");
  }
}

class Inspector {
 public:
  virtual ~Inspector() = default;
  virtual void Text(std::string_view field, std::string value) = 0;

  template <class T>
  void operator()(std::string_view field, const T& value) {
    Text(field, ToText(value));
  }
};

}  // namespace engine
