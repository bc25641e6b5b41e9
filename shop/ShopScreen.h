#pragma once
#include <optional>

#include "engine/Ref.h"
#include "framework/FrameworkScreen.h"
#include "ui/UI.h"

namespace framework {
class FightFramework;
}

namespace shop {

// The shop as a screen of the framework's flow. While shown it listens to the
// framework's game-paused event.
class ShopScreen : public framework::FrameworkScreen {
 public:
  void OnShow() override;
  void OnHide() override;
  // The pause reaction; the catalogue has nothing to pause.
  virtual void OnGamePaused(bool isPaused) {}
  // The framework's standard navigation of the screen's controls; cancel presses the back
  // control, so the keys and a controller leave the shop the way the mouse does.
  void DoFixedUpdate() override;

  // The control that leaves the shop (none: the shop is the whole scene).
  engine::Ref<ui::Button> backButton;

  bool listeningToPause() const { return subscription_.has_value(); }

 protected:
  void OnDestroy() override;

 private:
  void StopListening();

  engine::Ref<framework::FightFramework> pauseSource_;
  std::optional<int> subscription_;
};

}  // namespace shop
