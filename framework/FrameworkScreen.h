#pragma once
// The base of every menu screen of the flow. The framework calls the shown
// and hidden hooks when it shows and discards the screen, and the fixed-step
// hook every simulation step while the screen is the current one.
#include <functional>

#include "engine/Component.h"
#include "framework/Types.h"

namespace framework {

class FightFramework;

class FrameworkScreen : public engine::Component {
 public:
  virtual void OnShow() { visibleScreen_ = true; }
  virtual void OnHide() { visibleScreen_ = false; }
  virtual void DoFixedUpdate() {}
  // A value delivered for a side (NetcodeSession or the runner's option command).
  virtual void SelectOption(int option, int player) {}

  bool IsVisible() const { return visibleScreen_; }
  FightFramework& fightFramework() const;
  void Inspect(engine::Inspector& in) const override;

  // The framework's standard menu navigation over the screen's buttons:
  // arrow keys move the cursor, confirm clicks the button under it, cancel
  // runs the cancel action. Sounds may be missing.
  void DefaultNavigationSystem(const AudioClipPtr& moveCursorSound, const AudioClipPtr& confirmSound,
                               const AudioClipPtr& cancelSound, const std::function<void()>& cancelAction);
  int cursor() const { return cursor_; }
  // True once the screen has run the menu navigation: its cursor is meaningful to show.
  bool usesMenuNavigation() const { return menuNavigation_; }

 private:
  bool visibleScreen_ = false;
  bool menuNavigation_ = false;
  int cursor_ = 0;
};

}  // namespace framework
