#pragma once
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "shop/ShopData.h"

namespace shop {

// One category panel. Its row is copied from the template the first time the
// panel is chosen, unless the scene marks the panel as initialized already.
class Shop : public engine::Component {
 public:
  bool initialized = false;
  engine::Template<ShopData> shopDataPrefab;
  engine::Ref<engine::Transform> contentParent;

  void Initialize();
  // Shows or hides the whole panel.
  void SetActive(bool show);

  void Inspect(engine::Inspector& in) const override;
};

}  // namespace shop
