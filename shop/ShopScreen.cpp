#include "shop/ShopScreen.h"

#include "framework/FightFramework.h"

namespace shop {

void ShopScreen::OnShow() {
  FrameworkScreen::OnShow();
  StopListening();  // shown twice without a hide: one registration only
  framework::FightFramework& fw = fightFramework();
  // The handler holds a weak handle, so a screen destroyed without being
  // hidden can never be called through a stale registration.
  engine::Ref<ShopScreen> self(*this);
  subscription_ = fw.OnGamePaused.Subscribe([self](bool paused) {
    if (ShopScreen* screen = self.get()) screen->OnGamePaused(paused);
  });
  pauseSource_ = fw;
}

void ShopScreen::OnHide() {
  FrameworkScreen::OnHide();
  StopListening();
}

void ShopScreen::DoFixedUpdate() {
  DefaultNavigationSystem(nullptr, nullptr, nullptr, [this] {
    if (ui::Button* back = backButton.get()) back->Click();
  });
}

void ShopScreen::OnDestroy() { StopListening(); }

void ShopScreen::StopListening() {
  if (subscription_)
    if (framework::FightFramework* fw = pauseSource_.get()) fw->OnGamePaused.Unsubscribe(*subscription_);
  subscription_.reset();
  pauseSource_.reset();
}

}  // namespace shop
