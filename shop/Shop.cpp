/*
 * Gives a category panel its template row at most once, and shows or hides the panel.
 */
#include "shop/Shop.h"

#include "engine/Engine.h"
#include "engine/Inspector.h"

namespace shop {

void Shop::Initialize() {
  if (initialized) return;
  if (!shopDataPrefab) {
    log().Error("Shop: panel " + name() + " has no row template");
    return;
  }
  // Without a container the rows go straight under the panel.
  engine::Transform* parent = contentParent ? contentParent.get() : &transform();
  scene().Instantiate(shopDataPrefab, parent);
  // Set only once the row exists, so a panel without a template logs its error and can try again
  // on the next call.
  initialized = true;
}

void Shop::SetActive(bool show) { gameObject().SetActive(show); }

void Shop::Inspect(engine::Inspector& in) const {
  in("initialized", initialized);
  in("shopDataPrefab", shopDataPrefab.name);
  in("contentParent", contentParent);
  // Counts all children, not only the row made here.
  in("rows", contentParent ? contentParent->childCount() : transform().childCount());
}

}  // namespace shop
