#pragma once
// Keys by engine key name ("z", "left", "space", "return", letters, digits)
// and one primary pointer (the left mouse button or a touch). The runner and
// tests feed InputState; components read it through an InputMapping.
#include <glm/glm.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// True for the key names the engine knows.
bool IsKeyName(std::string_view name);

class InputState {
 public:
  void PressKey(std::string_view name);
  void ReleaseKey(std::string_view name);
  void SetPointerPosition(glm::vec2 pixels) { pointer_ = pixels; }
  void PressPointer();
  void ReleasePointer();

  bool KeyHeld(std::string_view name) const;
  bool KeyWentDown(std::string_view name) const;
  bool KeyWentUp(std::string_view name) const;
  bool PointerHeld() const { return pointerHeld_; }
  bool PointerWentDown() const { return pointerDown_; }
  bool PointerWentUp() const { return pointerUp_; }
  glm::vec2 pointerPosition() const { return pointer_; }

  // Called by the engine after every frame: what went down or up is no longer news.
  void EndFrame();

 private:
  static bool Has(const std::vector<std::string>& v, std::string_view name);
  std::vector<std::string> held_, down_, up_;
  glm::vec2 pointer_{0, 0};
  bool pointerHeld_ = false, pointerDown_ = false, pointerUp_ = false;
};

// The queries components use. The standard one reads the engine's InputState;
// a test or a remapping package can stand in for it.
class InputMapping {
 public:
  virtual ~InputMapping() = default;
  virtual bool GetKeyDown(std::string_view key) const = 0;
  virtual bool GetKey(std::string_view key) const = 0;
  virtual bool GetKeyUp(std::string_view key) const = 0;
  // Button 0 is the primary pointer.
  virtual bool GetMouseButtonDown(int button) const = 0;
  virtual bool GetMouseButton(int button) const = 0;
  virtual bool GetMouseButtonUp(int button) const = 0;
  // Pixels from the bottom-left corner of the screen, z = 0.
  virtual glm::vec3 mousePosition() const = 0;
};

class StandardInputMapping final : public InputMapping {
 public:
  explicit StandardInputMapping(const InputState& state) : state_(state) {}
  bool GetKeyDown(std::string_view key) const override { return state_.KeyWentDown(key); }
  bool GetKey(std::string_view key) const override { return state_.KeyHeld(key); }
  bool GetKeyUp(std::string_view key) const override { return state_.KeyWentUp(key); }
  bool GetMouseButtonDown(int button) const override { return button == 0 && state_.PointerWentDown(); }
  bool GetMouseButton(int button) const override { return button == 0 && state_.PointerHeld(); }
  bool GetMouseButtonUp(int button) const override { return button == 0 && state_.PointerWentUp(); }
  glm::vec3 mousePosition() const override { return {state_.pointerPosition(), 0}; }

 private:
  const InputState& state_;
};

}  // namespace engine
