#pragma once
#include "engine/Ref.h"
#include "shop/Shop.h"
#include "shop/ShopCategory.h"
#include "shop/ShopScreen.h"

namespace shop {

// The catalogue: one panel per category, one shown at a time.
class DefaultShopScreen : public ShopScreen {
 public:
  ShopCategory shopCategory = ShopCategory::Costumes;
  engine::Ref<Shop> Costumes;
  engine::Ref<Shop> SpecialMoves;
  engine::Ref<Shop> Characters;
  engine::Ref<Shop> currentObject;

  // The entry for a category choice; choosing the current one does nothing.
  void ChangeCategory(ShopCategory Category);
  void ShowCategory();

  void OnShow() override;
  void OnHide() override;
  void OnGamePaused(bool isPaused) override;

  void Inspect(engine::Inspector& in) const override;
};

}  // namespace shop
