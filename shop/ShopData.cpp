/*
 * Fills one row of the shop with a title, picture, cost and unlock marker, skipping each widget
 * that is not set. The cost arrives as finished text, so "Owned" fits as well as "400 coins".
 */
#include "shop/ShopData.h"

#include "engine/GameObject.h"
#include "engine/Inspector.h"

namespace shop {

void ShopData::Initialize(const std::string& shopTitle, render::PicturePtr shopImage, const std::string& cost,
                          bool Unlocked) {
  if (auto* title = ShopTitle.get()) title->text = shopTitle;
  if (auto* image = ShopImage.get()) image->picture = std::move(shopImage);
  if (auto* costText = CostText.get()) costText->text = cost;
  if (auto* marker = UnlockImage.get()) marker->SetActive(Unlocked);
}

void ShopData::Inspect(engine::Inspector& in) const {
  in("ShopTitle", ShopTitle);
  in("ShopImage", ShopImage);
  in("CostText", CostText);
  in("UnlockImage", UnlockImage);
}

}  // namespace shop
