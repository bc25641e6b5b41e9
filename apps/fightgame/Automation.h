#pragma once
// What automation reads of a scene: objects by path, their properties as
// text, and the whole tree.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Engine.h"

namespace fightgame {

// "a/b/c" from a scene root, or "//name[/b/c]" for the first object of that
// name anywhere (inactive ones included), in hierarchy order.
engine::GameObject* FindObject(const engine::Scene& scene, std::string_view path);

struct Property {
  std::string name;  // "active", "position", "text", or a component's field; "Type.field" too
  std::string value;
};

// Every property of the object: active, position, scale, then each
// component's fields in component order.
std::vector<Property> Properties(const engine::GameObject& object);

// One property by name; "Component.field" picks the component by its type name.
std::optional<std::string> ReadProperty(const engine::GameObject& object, std::string_view name);

// The object tree with active flags and UI values, then the last GUI pass's labels.
std::string DumpScene(const engine::Engine& engine);

// True when the two texts say the same: equal, or equal lists of numbers
// (within a small tolerance, so "0.5" matches "0.50000006"; whole numbers
// match only exactly).
bool SameValue(std::string_view actual, std::string_view expected);

}  // namespace fightgame
