/*
 * Tracks keys and one pointer as a lasting held state plus down and up edges that live for one
 * frame. Presses and releases write both, the queries read them, and EndFrame drops the edges but
 * leaves what is held, so it has to run after the frame's readers.
 */
#include "engine/Input.h"

#include <algorithm>
#include <array>

namespace engine {

bool IsKeyName(std::string_view name) {
  static constexpr std::array<std::string_view, 14> named = {
      "left", "right",     "up",     "down",  "space",      "return",      "escape",
      "tab",  "backspace", "delete", "enter", "left shift", "right shift", "f1"};
  // A single character is settled here: "7" passes, while "Z" and "-" fail without reaching the
  // list.
  if (name.size() == 1) {
    char c = name[0];
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  }
  return std::find(named.begin(), named.end(), name) != named.end();
}

bool InputState::Has(const std::vector<std::string>& v, std::string_view name) {
  return std::find(v.begin(), v.end(), name) != v.end();
}

void InputState::PressKey(std::string_view name) {
  // A repeated press of a held key raises no second down edge.
  if (Has(held_, name)) return;
  held_.emplace_back(name);
  down_.emplace_back(name);
}

void InputState::ReleaseKey(std::string_view name) {
  auto it = std::find(held_.begin(), held_.end(), name);
  // Only a held key can go up. A press and release within one frame leaves the name in both down_
  // and up_, so a quick tap is still seen.
  if (it == held_.end()) return;
  held_.erase(it);
  up_.emplace_back(name);
}

void InputState::PressPointer() {
  if (pointerHeld_) return;
  pointerHeld_ = true;
  pointerDown_ = true;
}

void InputState::ReleasePointer() {
  if (!pointerHeld_) return;
  pointerHeld_ = false;
  pointerUp_ = true;
}

bool InputState::KeyHeld(std::string_view name) const { return Has(held_, name); }
bool InputState::KeyWentDown(std::string_view name) const { return Has(down_, name); }
bool InputState::KeyWentUp(std::string_view name) const { return Has(up_, name); }

void InputState::EndFrame() {
  down_.clear();
  up_.clear();
  pointerDown_ = pointerUp_ = false;
}

}  // namespace engine
