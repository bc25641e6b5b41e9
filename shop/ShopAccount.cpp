/*
 * Keeps the shop in step with the game's site: asks it for coins and items, builds a row per item,
 * and sends purchases. Refresh starts Load, which on a good answer fills `coins` and `offers`,
 * replaces the OwnedItems service, stores the list on the device and rebuilds the rows. A row's
 * button leads to Buy, then Purchase, which ends by starting Load again, so ownership changes only
 * by the site's answer.
 */
#include "shop/ShopAccount.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "httptask/HttpTask.h"
#include "records/SiteAccount.h"
#include "services/Json.h"
#include "services/Preferences.h"
#include "startup/GameSettings.h"

namespace shop {

namespace {

constexpr std::string_view kNotLoggedIn = "Log in to buy with coins.";
constexpr std::string_view kSiteUnreachable = "The shop cannot reach the game's site.";

// Picks the line for the player: the site's own "message" if the body has one, whatever the
// status, then the fixed text for a network error, then the response's error. A 402 with "Not
// enough coins." shows just that.
std::string Message(const services::HttpResponse& response) {
  if (const auto json = services::ParseJsonText(response.body))
    if (json->contains("message") && (*json)["message"].is_string()) return (*json)["message"].get<std::string>();
  return response.networkError ? std::string(kSiteUnreachable) : response.error;
}

// The site's item list as it answers it, skipping entries it cannot read (a
// copy: looking up a missing field of a const object is not allowed).
std::vector<ShopOffer> ReadOffers(nlohmann::json items) {
  std::vector<ShopOffer> offers;
  if (!items.is_array()) return offers;
  for (auto& item : items) {
    // The object test must come first, since looking up a key in, say, a number throws. A missing
    // field is added as null by the lookup, fails its type test, and the entry is skipped.
    if (!item.is_object() || !item["id"].is_string() || !item["category"].is_number_integer() ||
        !item["title"].is_string() || !item["price"].is_number_integer() || !item["owned"].is_boolean())
      continue;
    offers.push_back({item["id"].get<std::string>(), item["category"].get<int>(), item["title"].get<std::string>(),
                      item["price"].get<std::int64_t>(), item["owned"].get<bool>()});
  }
  return offers;
}

// Where the site's last word on an account's items is kept on this device.
std::string StoredItemsKey(const std::string& accountName) { return "shopItems." + accountName; }

}  // namespace

// False both for an item not yet bought and for one the site does not sell; Find tells the two
// apart.
bool OwnedItems::Owns(std::string_view id) const {
  const ShopOffer* offer = Find(id);
  return offer && offer->owned;
}

// The pointer leads into `offers` and holds only as long as that list is neither changed nor
// released. Null means the site does not list the item.
const ShopOffer* OwnedItems::Find(std::string_view id) const {
  for (const auto& o : offers)
    if (o.id == id) return &o;
  return nullptr;
}

std::string CoinsText(std::optional<std::int64_t> coins) {
  return "Coins: " + (coins ? std::to_string(*coins) : std::string("-"));
}

void ShopAccount::Say(const std::string& text) {
  if (auto* t = messageText.get()) t->text = text;
}

void ShopAccount::Refresh() {
  if (auto* t = coinsText.get()) t->text = CoinsText(coins);
  const auto account = records::StoredAccount(engine());
  if (!account) {
    Say(std::string(kNotLoggedIn));
    return;
  }
  // Until the site answers (or when it cannot be reached), the items as it last said.
  if (!engine().Service<OwnedItems>()) {
    // Read only while no list is in memory, so an older stored one cannot replace it. The text is
    // the raw array Load stored, so ReadOffers checks it the same way. It feeds the service alone:
    // no rows are made until the site answers.
    const auto* preferences = engine().Service<services::Preferences>();
    if (auto stored = preferences ? preferences->GetString(StoredItemsKey(account->name)) : std::nullopt)
      if (const auto items = services::ParseJsonText(*stored))
        engine().SetService(std::make_shared<OwnedItems>(OwnedItems{ReadOffers(*items)}));
  }
  StartTask(Load());
}

engine::Task ShopAccount::Load() {
  const auto account = records::StoredAccount(engine());
  if (!account) co_return;
  // Set for the time of the request, in which Buy ignores clicks.
  busy = true;
  const services::Form form{{"name", account->name}, {"password", account->password}};
  const services::HttpResponse response =
      co_await httptask::PostForm(engine(), startup::Settings(engine()).gameSiteAddress + std::string(kShopApi), form);
  busy = false;
  const auto json = services::ParseJsonText(response.body);
  if (!response.Succeeded() || !json || !(*json)["coins"].is_number_integer() || !(*json)["items"].is_array()) {
    // Coins, offers and the service stay as they were; only the message changes.
    Say(Message(response));
    co_return;
  }
  coins = (*json)["coins"].get<std::int64_t>();
  offers = ReadOffers((*json)["items"]);
  engine().SetService(std::make_shared<OwnedItems>(OwnedItems{offers}));
  // Kept for play without the site: the account's items as last seen.
  if (auto* preferences = engine().Service<services::Preferences>())
    preferences->SetString(StoredItemsKey(account->name), (*json)["items"].dump());
  if (auto* t = coinsText.get()) t->text = CoinsText(coins);
  ShowOffers();
}

void ShopAccount::ShowOffers() {
  for (auto& row : rows_)
    if (auto* o = row.get()) scene().Destroy(*o);
  rows_.clear();
  // Numbers the rows per category, counting only rows made. Two costumes and a character become
  // offerRow0 and offerRow1 in panel 0 and offerRow0 in panel 2.
  std::array<int, 3> counts{};
  for (const ShopOffer& offer : offers) {
    // The category comes from the site and indexes `panels`, which has places 0 to 2.
    if (offer.category < 0 || offer.category > 2) continue;
    Shop* panel = panels[static_cast<std::size_t>(offer.category)].get();
    if (!panel || !panel->contentParent || !offerPrefab) continue;
    ShopData& row = scene().Instantiate(offerPrefab, panel->contentParent.get());
    row.gameObject().SetName("offerRow" + std::to_string(counts[static_cast<std::size_t>(offer.category)]++));
    row.Initialize(offer.title, render::MakePicture(offer.id, 64, 64),
                   offer.owned ? std::string("Owned") : std::to_string(offer.price) + " coins", offer.owned);
    if (engine::Transform* buy = row.transform().Find("buyButton"))
      if (auto* button = buy->gameObject().GetComponent<ui::Button>()) {
        button->interactable = !offer.owned;
        // The id is copied because `offer` refers into a list the next Load replaces, and the Ref
        // gives null once the component is gone.
        button->onClick.Subscribe([self = engine::Ref<ShopAccount>(*this), id = offer.id] {
          if (auto* s = self.get()) s->Buy(id);
        });
      }
    // Remembered so that Update spares this row and the next call can destroy it.
    rows_.emplace_back(row.gameObject());
  }
}

// Sweeps on the first call with offers and every fifth after it. The counter stands still while
// there are none, because the test for an empty list comes first.
void ShopAccount::Update() {
  if (offers.empty() || frames_++ % 5 != 0) return;
  for (const auto& panel : panels) {
    const Shop* shop = panel.get();
    if (!shop || !shop->contentParent) continue;
    for (engine::Transform* child : shop->contentParent->children()) {
      engine::GameObject& row = child->gameObject();
      const bool ours = std::any_of(rows_.begin(), rows_.end(), [&](const auto& r) { return r.get() == &row; });
      if (!ours && row.activeSelf() && row.GetComponent<ShopData>()) row.SetActive(false);
    }
  }
}

void ShopAccount::Buy(const std::string& id) {
  if (busy) return;
  if (!records::StoredAccount(engine())) {
    Say(std::string(kNotLoggedIn));
    return;
  }
  StartTask(Purchase(id));
}

// Takes the id by value: the task goes on after the caller has returned, and the button that held
// the id may be destroyed by then.
engine::Task ShopAccount::Purchase(std::string id) {
  const auto account = records::StoredAccount(engine());
  if (!account) co_return;
  busy = true;
  const services::Form form{{"name", account->name}, {"password", account->password}, {"item", id}};
  const services::HttpResponse response =
      co_await httptask::PostForm(engine(), startup::Settings(engine()).gameSiteAddress + std::string(kBuyApi), form);
  busy = false;
  // Load follows whether the purchase went through or not; should it fail as well, its message
  // replaces this one.
  Say(Message(response));
  if (response.Succeeded()) log().Info("Bought " + id);
  // The site's list again: the coins and what is owned now, as it has them.
  StartTask(Load());
}

void ShopAccount::Inspect(engine::Inspector& in) const {
  // Shows -1 until the site has answered.
  in("coins", coins ? *coins : -1);
  in("offers", static_cast<std::int64_t>(offers.size()));
  in("busy", busy);
}

}  // namespace shop
