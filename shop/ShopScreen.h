#pragma once
#include <optional>

#include "engine/Ref.h"
#include "framework/FrameworkScreen.h"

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
  // The framework's standard navigation of the screen's controls.
  void DoFixedUpdate() override { DefaultNavigationSystem(nullptr, nullptr, nullptr, nullptr); }

  bool listeningToPause() const { return subscription_.has_value(); }

 protected:
  void OnDestroy() override;

 private:
  void StopListening();

  engine::Ref<framework::FightFramework> pauseSource_;
  std::optional<int> subscription_;
};

}  // namespace shop
