#pragma once
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "render/Render.h"
#include "ui/UI.h"

namespace shop {

// One item row: title, picture, cost and the unlocked marker.
class ShopData : public engine::Component {
 public:
  engine::Ref<ui::Text> ShopTitle;
  engine::Ref<ui::Image> ShopImage;
  engine::Ref<ui::Text> CostText;
  engine::Ref<engine::GameObject> UnlockImage;

  // Shows the item as given; the marker only when the item is unlocked.
  void Initialize(const std::string& shopTitle, render::PicturePtr shopImage, const std::string& cost, bool Unlocked);

  void Inspect(engine::Inspector& in) const override;
};

}  // namespace shop
