/*
 * Runs the shop's account component against a stub site and checks its texts, rows, requests and
 * the OwnedItems service. The fixture signs Ann in, and each test then sets what the site answers
 * before Build makes the scene, since the component asks the site as soon as it starts. The tests
 * cover a list with a refused purchase, a missing login and an unreachable site, and a start
 * without the site after one with it.
 */
#include "shop/ShopAccount.h"

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "httptask/testing/StubHttpTransport.h"
#include "services/CredentialStore.h"
#include "services/Preferences.h"
#include "services/testing/TestCertificates.h"
#include "startup/GameSettings.h"
#include "startup/testing/SignedInOnStubSite.h"

namespace {

using httptask::testing::Ok;
using httptask::testing::Status;

// One costume not owned, one owned and a fighter not owned, so both kinds of row appear. There is
// nothing of category 1, for which Build makes no panel.
constexpr const char* kList =
    R"({"coins":150,"items":[)"
    R"({"id":"costume.vela","category":0,"title":"Vela's other costume","price":150,"owned":false},)"
    R"({"id":"costume.mirou","category":0,"title":"Mirou's other costume","price":150,"owned":true},)"
    R"({"id":"character.ombra-lin","category":2,"title":"Ombra Lin","price":400,"owned":false}]})";

// A shop with the site's side only: the coins, the message line and two panels, on a stub site.
struct ShopAccountTest : ::testing::Test {
  engine::Engine e;
  std::shared_ptr<httptask::testing::StubHttpTransport> stub = std::make_shared<httptask::testing::StubHttpTransport>();
  services::testing::TemporaryFolder folder;
  // Both point to objects the engine owns. They are null until Build, and a second Build moves
  // them on to the new scene.
  engine::Scene* scene = nullptr;
  shop::ShopAccount* account = nullptr;

  void SetUp() override { startup::testing::SignInAnnOnStubSite(e, stub, folder); }

  // Kept out of SetUp so that a test can first set the stub's handler or take away the login.
  void Build() {
    scene = &e.CreateScene("shop");
    auto& root = scene->CreateObject("ShopScreen");
    account = &root.AddComponent<shop::ShopAccount>();
    account->coinsText = scene->CreateObject("coinsText", &root.transform()).AddComponent<ui::Text>();
    account->messageText = scene->CreateObject("messageText", &root.transform()).AddComponent<ui::Text>();
    // Fills places 0 and 2 and leaves 1 empty, which ShowOffers and Update pass over.
    for (std::size_t i : {0u, 2u}) {
      auto& panel =
          scene->CreateObject(i == 0 ? "Costumes" : "Characters", &root.transform()).AddComponent<shop::Shop>();
      // Needed for any row to appear: ShowOffers skips a panel without a container and does not
      // fall back to the panel itself.
      panel.contentParent = scene->CreateObject("contentParent", &panel.transform()).transform();
      account->panels[i] = panel;
    }
    // The button has to be a child named "buyButton", the name ShowOffers looks for. Title and
    // image stay unset, which ShopData::Initialize allows.
    account->offerPrefab = {"Offer", [](engine::Scene& s) -> shop::ShopData& {
                              auto& row = s.CreateObject("Offer").AddComponent<shop::ShopData>();
                              row.CostText = s.CreateObject("CostText", &row.transform()).AddComponent<ui::Text>();
                              row.UnlockImage = s.CreateObject("UnlockImage", &row.transform());
                              s.CreateObject("buyButton", &row.transform()).AddComponent<ui::Button>();
                              return row;
                            }};
    // Lets the component start, and with it the first Refresh, so a test can read the message line
    // right after Build.
    e.RunFrames(2);
  }

  ui::Button* BuyButton(const char* path) {
    auto* t = scene->FindByPath(path);
    return t ? t->GetComponent<ui::Button>() : nullptr;
  }
};

TEST_F(ShopAccountTest, ShowsTheSitesCoinsAndItemsAndBuysThroughTheRowsButton) {
  // The purchase is refused with a body that has its own "message", the text the shop must show in
  // place of the bare error.
  stub->handler = [](const httptask::testing::StubRequest& r) -> std::optional<services::HttpResponse> {
    if (r.url == "https://site.example/api/shop") return Ok(kList);
    if (r.url == "https://site.example/api/shop/buy")
      return Status(402, R"({"result":"not enough coins","message":"Not enough coins.","coins":150})");
    return std::nullopt;
  };
  Build();
  e.RunFrames(3);
  EXPECT_EQ(account->coinsText->text, "Coins: 150");
  ASSERT_NE(scene->FindByPath("ShopScreen/Costumes/contentParent/offerRow1"), nullptr);
  // Rows are numbered from 0 in the site's order, so offerRow1 is the second costume in the list,
  // the owned one.
  auto* owned = scene->FindByPath("ShopScreen/Costumes/contentParent/offerRow1")->GetComponent<shop::ShopData>();
  EXPECT_EQ(owned->CostText->text, "Owned");
  EXPECT_TRUE(owned->UnlockImage->activeSelf());
  EXPECT_FALSE(BuyButton("ShopScreen/Costumes/contentParent/offerRow1/buyButton")->interactable) << "bought once only";
  auto* character = scene->FindByPath("ShopScreen/Characters/contentParent/offerRow0")->GetComponent<shop::ShopData>();
  EXPECT_EQ(character->CostText->text, "400 coins");
  // A row the panel makes from its template later (it advertises) stays out of sight beside the site's.
  auto& advert = scene->CreateObject("ShopData", account->panels[0]->contentParent.get());
  advert.AddComponent<shop::ShopData>();
  // Update sweeps on every fifth call, so six frames contain at least one sweep. The next two
  // checks show that it hides the foreign row and spares the site's own.
  e.RunFrames(6);
  EXPECT_FALSE(advert.activeSelf());
  EXPECT_TRUE(scene->FindByPath("ShopScreen/Costumes/contentParent/offerRow0")->activeSelf());
  const auto* owns = e.Service<shop::OwnedItems>();
  ASSERT_NE(owns, nullptr);
  EXPECT_TRUE(owns->Owns("costume.mirou"));
  EXPECT_FALSE(owns->Owns("costume.vela"));

  // The fighter is the first of its category, so its row is offerRow0 although it comes third in
  // the list.
  ASSERT_TRUE(BuyButton("ShopScreen/Characters/contentParent/offerRow0/buyButton")->Click());
  e.RunFrames(3);
  const auto& requests = stub->requests();
  // The requests are the list at the start, the purchase, then the list again. The size is
  // asserted because indexes 1 and 2 are read below.
  ASSERT_GE(requests.size(), 3u);
  const auto& buy = *requests[1];
  EXPECT_EQ(buy.url, "https://site.example/api/shop/buy");
  ASSERT_EQ(buy.form.size(), 3u);
  EXPECT_EQ(buy.form[0].value, "Ann");
  EXPECT_EQ(buy.form[1].value, "ann-password");
  EXPECT_EQ(buy.form[2].name, "item");
  EXPECT_EQ(buy.form[2].value, "character.ombra-lin");
  // Still the purchase's text after the list was loaded again, as a successful Load leaves the
  // message line alone.
  EXPECT_EQ(account->messageText->text, "Not enough coins.");
  EXPECT_EQ(requests[2]->url, "https://site.example/api/shop") << "the list is asked for again after a purchase";
}

TEST_F(ShopAccountTest, WithoutALoginOrASiteTheShopSaysSoAndSellsNothing) {
  // Without the password there is no stored account, so Refresh stops before it starts a request,
  // and the stub must have seen none.
  e.Service<services::CredentialStore>()->Remove("password");
  Build();
  EXPECT_EQ(account->coinsText->text, "Coins: -");
  EXPECT_EQ(account->messageText->text, "Log in to buy with coins.");
  EXPECT_TRUE(stub->requests().empty());

  e.Service<services::CredentialStore>()->Set("password", "ann-password");
  stub->handler = [](const httptask::testing::StubRequest&) { return httptask::testing::NetworkError(); };
  // Called by hand, since the component has already started and will not refresh again by itself.
  account->Refresh();
  e.RunFrames(3);
  EXPECT_EQ(account->coinsText->text, "Coins: -");
  EXPECT_EQ(account->messageText->text, "The shop cannot reach the game's site.");
  // Nothing was ever stored for this account and no answer came, so there is no list to make rows
  // from.
  EXPECT_EQ(scene->FindByPath("ShopScreen/Costumes/contentParent/offerRow0"), nullptr);
}

// Without the site, the account's items are what the site last said of them
// on this device: a costume bought stays usable, one not bought stays locked.
TEST_F(ShopAccountTest, WithoutTheSiteTheItemsAreWhatItLastSaid) {
  // Serves the list once, so that Load writes it to the preferences, the only place it can come
  // from later on.
  stub->handler = [](const httptask::testing::StubRequest& r) -> std::optional<services::HttpResponse> {
    if (r.url == "https://site.example/api/shop") return Ok(kList);
    return std::nullopt;
  };
  Build();
  e.RunFrames(3);
  ASSERT_NE(e.Service<shop::OwnedItems>(), nullptr);

  // The next start, offline.
  e.SetService(std::shared_ptr<shop::OwnedItems>());
  stub->handler = [](const httptask::testing::StubRequest&) { return httptask::testing::NetworkError(); };
  // A new component starts with no offers of its own. The engine and its preferences stay, so the
  // items found below are read back from the stored text.
  Build();
  e.RunFrames(3);
  const auto* owns = e.Service<shop::OwnedItems>();
  ASSERT_NE(owns, nullptr);
  EXPECT_TRUE(owns->Owns("costume.mirou"));
  // Owns is also false for an item the list lacks, so Find must first show that the costume is
  // there, still for sale.
  ASSERT_NE(owns->Find("costume.vela"), nullptr);
  EXPECT_FALSE(owns->Owns("costume.vela"));
  // The price comes back from storage too, so a lock can name it without the site.
  EXPECT_EQ(owns->Find("character.ombra-lin")->price, 400);
}

}  // namespace
