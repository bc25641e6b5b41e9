#pragma once
// The shop's link to the game's site: the player's coins, the items the site
// sells with their prices and whether the account owns them, and buying one.
// The site checks the balance and records a purchase; this only shows what it
// answers. What the account owns is handed to the engine as OwnedItems, so the
// selection screen on any device the account logs in from sees the same.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Task.h"
#include "engine/Template.h"
#include "shop/Shop.h"
#include "shop/ShopData.h"
#include "ui/UI.h"

namespace shop {

inline constexpr std::string_view kShopApi = "api/shop";
inline constexpr std::string_view kBuyApi = "api/shop/buy";

struct ShopOffer {
  std::string id;
  int category = 0;  // ShopCategory's value: costumes, special moves, characters
  std::string title;
  std::int64_t price = 0;
  bool owned = false;
};

// An engine service: the site's last word on what the account owns and what
// the rest costs.
struct OwnedItems {
  std::vector<ShopOffer> offers;
  bool Owns(std::string_view id) const;
  const ShopOffer* Find(std::string_view id) const;
};

// "Coins: 120", "Coins: -" until the site has answered.
std::string CoinsText(std::optional<std::int64_t> coins);

class ShopAccount : public engine::Component {
 public:
  engine::Ref<ui::Text> coinsText;
  engine::Ref<ui::Text> messageText;  // the site's word on the last purchase or why none is possible
  // The panels of costumes, special moves and characters, in that order; each
  // gets a row per item of its category, made from `offerPrefab`, whose child
  // "buyButton" buys it.
  std::array<engine::Ref<Shop>, 3> panels;
  engine::Template<ShopData> offerPrefab;

  std::optional<std::int64_t> coins;
  std::vector<ShopOffer> offers;
  bool busy = false;

  // Asks the site again for the coins and the items.
  void Refresh();
  // Buys the item with this id; the site's answer shows in `messageText`.
  void Buy(const std::string& id);

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Start() override { Refresh(); }
  // While the site's items are shown, the template's own rows (which advertise, and may name
  // other prices) are kept out of sight, also those a panel makes later.
  void Update() override;

 private:
  engine::Task Load();
  engine::Task Purchase(std::string id);
  void ShowOffers();
  void Say(const std::string& text);
  std::vector<engine::Ref<engine::GameObject>> rows_;
  int frames_ = 0;
};

}  // namespace shop
