#include "shop/DefaultShopScreen.h"

#include "engine/Inspector.h"

namespace shop {

void DefaultShopScreen::ChangeCategory(ShopCategory Category) {
  if (Category == shopCategory) return;
  shopCategory = Category;
  ShowCategory();
}

void DefaultShopScreen::ShowCategory() {
  if (Shop* shown = currentObject.get()) shown->SetActive(false);
  engine::Ref<Shop> next;
  switch (shopCategory) {
    case ShopCategory::Costumes: next = Costumes; break;
    case ShopCategory::SpecialMoves: next = SpecialMoves; break;
    case ShopCategory::Characters: next = Characters; break;
    default: break;  // ETC: the panel shown before comes back
  }
  if (next) {
    currentObject = next;
    currentObject->Initialize();
  }
  if (Shop* shown = currentObject.get()) shown->SetActive(true);
}

void DefaultShopScreen::OnShow() {
  ShopScreen::OnShow();
  // Straight to the costume panel, without creating its row: the scene's own
  // content shows until the player switches away and back.
  currentObject = Costumes;
  if (Shop* panel = currentObject.get()) panel->SetActive(true);
}

void DefaultShopScreen::OnHide() { ShopScreen::OnHide(); }

void DefaultShopScreen::OnGamePaused(bool isPaused) { ShopScreen::OnGamePaused(isPaused); }

void DefaultShopScreen::Inspect(engine::Inspector& in) const {
  ShopScreen::Inspect(in);
  in("shopCategory", shopCategory);
  in("Costumes", Costumes);
  in("SpecialMoves", SpecialMoves);
  in("Characters", Characters);
  in("currentObject", currentObject);
}

}  // namespace shop
