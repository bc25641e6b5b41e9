/*
 * Builds the shop screen in code, adds it to the framework's flow and registers a scene that opens
 * straight on it. BuildShopScreen lays out category buttons, hidden panels and the account's
 * texts, then connects them through references on DefaultShopScreen and ShopAccount. Rows come
 * from MakeRow, either directly or through templates that call it later. Panels must exist before
 * the account is given them and before a ready-made row is moved into one.
 */
#include "content/shop/ShopContent.h"

#include <string>

#include "content/Scenes.h"
#include "content/UiElements.h"
#include "content/pictures/BattlePictures.h"
#include "engine/Engine.h"
#include "shop/DefaultShopScreen.h"
#include "shop/ShopAccount.h"
#include "ui/UI.h"

namespace content {

namespace {

// What a row shows. The catalogue holds no purchase logic; these are the
// items the panels advertise.
struct Item {
  std::string title;
  // The name MakePicture is given, not a text the player sees.
  std::string picture;
  std::string cost;
  bool unlocked;
};

// Reference-screen pixels, y up, from the bottom-left of the element above.
ui::Text& AddText(engine::Scene& scene, const char* name, engine::Transform& parent, glm::vec2 at, glm::vec2 size,
                  int fontSize = 26, ui::TextAlign align = ui::TextAlign::Left) {
  engine::GameObject& o = scene.CreateObject(name, &parent);
  auto& text = o.AddComponent<ui::Text>();
  text.position = at;
  text.size = size;
  text.fontSize = fontSize;
  text.align = align;
  return text;
}

// Makes the row without a parent, so whoever calls it has to place it. Initialize comes last, once
// the row has its texts, picture and marker, because it is given just the values to show.
shop::ShopData& MakeRow(engine::Scene& scene, const Item& item) {
  engine::GameObject& row = scene.CreateObject("ShopData");
  row.AddComponent<ui::Element>().size = {1160, 80};
  auto& data = row.AddComponent<shop::ShopData>();
  data.ShopTitle = AddText(scene, "ShopTitle", row.transform(), {90, 40}, {600, 36}, 30);
  engine::GameObject& image = scene.CreateObject("ShopImage", &row.transform());
  auto& picture = image.AddComponent<ui::Image>();
  picture.position = {8, 8};
  picture.size = {64, 64};
  data.ShopImage = picture;
  data.CostText = AddText(scene, "CostText", row.transform(), {90, 6}, {600, 32}, 24);
  engine::GameObject& marker = scene.CreateObject("UnlockImage", &row.transform());
  auto& markerImage = marker.AddComponent<ui::Image>();
  markerImage.picture = render::MakePicture("unlocked", 48, 48);
  markerImage.position = {1090, 16};
  markerImage.size = {48, 48};
  data.UnlockImage = marker;
  data.Initialize(item.title, render::MakePicture(item.picture, 64, 64), item.cost, item.unlocked);
  return data;
}

// A row of an item the site sells: filled from the site's list, bought with its buyButton.
engine::Template<shop::ShopData> OfferTemplate() {
  return {"ShopOffer", [](engine::Scene& scene) -> shop::ShopData& {
            shop::ShopData& row = MakeRow(scene, {"", "", "", false});
            // The action is empty here; this only lays the button out. It spans x 900 to 1060,
            // between the texts, which end at 690, and the unlock marker at 1090.
            content::AddButton(scene, "buyButton", row.transform(), "Buy", {900, 8}, [] {}, {160, 64});
            return row;
          }};
}

// The item is taken and captured by value, since the template can be used after the caller's own
// item is gone.
engine::Template<shop::ShopData> RowTemplate(Item item) {
  return {"ShopData", [item](engine::Scene& scene) -> shop::ShopData& { return MakeRow(scene, item); }};
}

// Makes a hidden panel with an empty column for rows and a template for the rows it creates
// itself; `item` is what that template shows. The template is only stored, so no row exists yet
// when this returns.
shop::Shop& MakePanel(engine::Scene& scene, const char* name, engine::Transform& parent, const Item& item) {
  engine::GameObject& panelObject = scene.CreateObject(name, &parent);
  auto& panel = panelObject.AddComponent<ui::Panel>();
  panel.position = {360, 110};
  panel.size = {1200, 710};
  panel.backdrop = {0.08f, 0.10f, 0.15f, 0.9f};
  auto& shop = panelObject.AddComponent<shop::Shop>();
  engine::GameObject& content = scene.CreateObject("contentParent", &panelObject.transform());
  auto& layout = content.AddComponent<ui::LayoutGroup>();
  layout.position = {20, 20};
  // The panel's 1200 by 710 less 20 on each side, and as wide as a row. Rows are 80 high with 8
  // between them, so seven take 608 and fit, while eight would need 696.
  layout.size = {1160, 670};
  layout.vertical = true;
  layout.spacing = 8;
  shop.contentParent = content.transform();
  shop.shopDataPrefab = RowTemplate(item);
  // Hidden until the screen shows it.
  panelObject.SetActive(false);
  return shop;
}

void AddCategoryButton(engine::Scene& scene, engine::Transform& parent, const char* name, const char* label,
                       engine::Ref<shop::DefaultShopScreen> screen, shop::ShopCategory category) {
  engine::GameObject& o = scene.CreateObject(name, &parent);
  auto& button = o.AddComponent<ui::Button>();
  button.size = {280, 64};
  AddText(scene, "Label", o.transform(), {0, 0}, {280, 64}, 30, ui::TextAlign::Center).text = label;
  // The click holds a reference that is checked when it fires, so it does nothing once the screen
  // is gone.
  button.onClick.Subscribe([screen, category] {
    if (auto* s = screen.get()) s->ChangeCategory(category);
  });
}

framework::FrameworkScreen& BuildShopScreen(engine::Scene& scene) {
  engine::GameObject& root = scene.CreateObject("ShopScreen");
  root.AddComponent<ui::Panel>().size = {1920, 1080};
  auto& screen = root.AddComponent<shop::DefaultShopScreen>();
  AddText(scene, "Title", root.transform(), {0, 960}, {1920, 100}, 64, ui::TextAlign::Center).text = "Shop";

  engine::GameObject& categories = scene.CreateObject("Categories", &root.transform());
  auto& row = categories.AddComponent<ui::LayoutGroup>();
  row.vertical = false;
  row.spacing = 16;
  row.position = {376, 860};
  // Four buttons of 280 with three gaps of 16 make 1168, and starting at 376 centres them in the
  // 1920 width.
  row.size = {1168, 64};
  const engine::Ref<shop::DefaultShopScreen> self(screen);
  AddCategoryButton(scene, categories.transform(), "CostumesButton", "Costumes", self, shop::ShopCategory::Costumes);
  AddCategoryButton(scene, categories.transform(), "SpecialMovesButton", "Special Moves", self,
                    shop::ShopCategory::SpecialMoves);
  AddCategoryButton(scene, categories.transform(), "CharactersButton", "Characters", self,
                    shop::ShopCategory::Characters);
  AddCategoryButton(scene, categories.transform(), "ETCButton", "ETC", self, shop::ShopCategory::ETC);

  screen.Costumes =
      MakePanel(scene, "Costumes", root.transform(), {"Vela: Night Dress", "costume_vela_night", "800 coins", false});
  screen.SpecialMoves = MakePanel(scene, "SpecialMoves", root.transform(),
                                  {"Whirlwind Kick", "move_whirlwind_kick", "1200 coins", false});
  screen.Characters =
      MakePanel(scene, "Characters", root.transform(), {"Brisa Kade", "character_brisa_kade", "5000 coins", false});

  // The site's side of the shop: the coins, its items with their prices and a Buy button each.
  auto& account = root.AddComponent<shop::ShopAccount>();
  account.coinsText = AddText(scene, "coinsText", root.transform(), {1480, 980}, {400, 60}, 36, ui::TextAlign::Right);
  // No amount is passed, as the balance is not known while the screen is being built.
  account.coinsText->text = shop::CoinsText(std::nullopt);
  account.messageText =
      AddText(scene, "messageText", root.transform(), {360, 64}, {1200, 40}, 26, ui::TextAlign::Center);
  // Takes the panels as they are now, so it has to follow the three assignments above.
  account.panels = {screen.Costumes, screen.SpecialMoves, screen.Characters};
  account.offerPrefab = OfferTemplate();

  screen.backButton = content::AddButton(scene, "backButton", root.transform(), "Back", {840, 20}, [self] {
    if (auto* s = self.get()) s->fightFramework().ShowScreen(framework::ScreenId::MainMenu);
  });

  // The costume panel arrives with its row in place: the screen shows it
  // straight away without creating one.
  shop::Shop& costumes = *screen.Costumes;
  shop::ShopData& first = MakeRow(scene, {"Mirou: Festival Robe", "costume_mirou_festival", "600 coins", true});
  // MakeRow leaves the row at the root of the scene; this puts it in the costume panel's column,
  // where the layout arranges it.
  first.transform().SetParent(costumes.contentParent.get(), false);
  costumes.initialized = true;
  return screen;
}

// The screen is registered before ShowScreen asks for it, and the picture looks are installed
// before any row makes its pictures.
void BuildShopScene(engine::Scene& scene) {
  engine::GameObject& fwObject = scene.CreateObject(framework::FightFramework::kObjectName);
  auto& fw = fwObject.AddComponent<framework::FightFramework>();
  InstallPictureLooks(scene.engine());
  AddShopScreen(fw);
  fw.ShowScreen(framework::ScreenId::Shop);
}

}  // namespace

void AddShopScreen(framework::FightFramework& fightFramework) {
  // Stores the builder without running it, so adding the shop to a flow creates no objects yet.
  fightFramework.screens[framework::ScreenId::Shop] = {"ShopScreen", BuildShopScreen};
}

void RegisterShopScenes(engine::SceneCatalog& catalog) { catalog.Add("shop", 12, BuildShopScene); }

}  // namespace content
