/*
 * Turns numbers, vectors and object references into text for ToText. Vector components are joined
 * by single spaces, and a null reference reads as "none".
 */
#include "engine/Inspector.h"

#include <array>
#include <cmath>

#include "engine/Component.h"
#include "engine/GameObject.h"

namespace engine {

namespace {
template <class F>
std::string Shortest(F value) {
  // NaN and the infinities get fixed spellings here, before to_chars would write its own.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also for -0
  std::array<char, 64> buf{};
  // Without a precision, to_chars writes the shortest digits that parse back to the same value of
  // type F.
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return ec == std::errc() ? std::string(buf.data(), end) : std::string("?");
}
}  // namespace

std::string FormatNumber(double value) { return Shortest(value); }
// Keeps floats out of the double overload: 0.1f gives "0.1" here, but widened first it would give
// "0.10000000149011612".
std::string FormatNumber(float value) { return Shortest(value); }
std::string FormatVec(glm::vec2 v) { return FormatNumber(v.x) + " " + FormatNumber(v.y); }
std::string FormatVec(glm::vec3 v) { return FormatNumber(v.x) + " " + FormatNumber(v.y) + " " + FormatNumber(v.z); }
std::string FormatVec(glm::vec4 v) {
  return FormatNumber(v.x) + " " + FormatNumber(v.y) + " " + FormatNumber(v.z) + " " + FormatNumber(v.w);
}

std::string NameOf(const GameObject* object) { return object ? object->name() : "none"; }
std::string NameOf(const Component* component) { return component ? component->name() : "none"; }
std::string NameOf(const Transform* transform) { return transform ? transform->gameObject().name() : "none"; }

}  // namespace engine
