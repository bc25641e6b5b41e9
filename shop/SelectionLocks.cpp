#include "shop/SelectionLocks.h"

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Inspector.h"
#include "engine/Scene.h"
#include "framework/FightFramework.h"
#include "selection/StockCharacterSelectionScreen.h"
#include "shop/ShopAccount.h"
#include "ui/UI.h"

namespace shop {

namespace {

// The label named `name` under `parent`, made the first time.
ui::Text& Label(engine::Scene& scene, engine::Transform& parent, const std::string& name, glm::vec2 at,
                glm::vec2 size) {
  if (engine::Transform* found = parent.Find(name))
    if (auto* text = found->gameObject().GetComponent<ui::Text>()) return *text;
  auto& text = scene.CreateObject(name, &parent).AddComponent<ui::Text>();
  text.position = at;
  text.size = size;
  text.fontSize = 22;
  text.color = {1.0f, 0.8f, 0.3f, 1.0f};
  return text;
}

void Show(ui::Text& label, const std::string& text) {
  label.text = text;
  if (label.gameObject().activeSelf() != !text.empty()) label.gameObject().SetActive(!text.empty());
}

std::string LockLine(const OwnedItems& owned, const std::string& id) {
  const ShopOffer* offer = owned.Find(id);
  if (!offer || offer->owned) return {};
  return "LOCKED " + std::to_string(offer->price) + " coins";
}

}  // namespace

std::string ItemId(std::string_view kind, std::string_view fighterName) {
  std::string id(kind);
  id += '.';
  for (char c : fighterName) id += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

void SelectionLocks::Update() {
  if (frames_++ % 10 != 0) return;
  auto* screen = gameObject().GetComponent<selection::StockCharacterSelectionScreen>();
  const auto* owned = engine().Service<OwnedItems>();
  if (!screen) return;
  const OwnedItems none;
  const OwnedItems& items = owned ? *owned : none;
  int shown = 0;
  engine::Transform* buttons = screen->characterButtons ? screen->characterButtons.get() : &transform();
  for (std::size_t i = 0; i < screen->selectableCharacters.size(); ++i) {
    const auto& fighter = screen->selectableCharacters[i];
    engine::Transform* button = buttons->Find("CharacterButton" + std::to_string(i));
    if (!fighter || !button) continue;
    const std::string line = LockLine(items, ItemId("character", fighter->characterName));
    Show(Label(scene(), *button, "lock", {-10, -30}, {120, 26}), line);
    shown += !line.empty();
  }
  const framework::FightFramework& fw = screen->fightFramework();
  for (int side : {1, 2}) {
    const auto fighter = fw.GetPlayer(side);
    std::string line;
    if (fighter && fw.GetCostumeIndex(side) >= 0) line = LockLine(items, ItemId("costume", fighter->characterName));
    if (fighter && fw.GetUseWeapon(side))
      if (const std::string weapon = LockLine(items, ItemId("moves", fighter->characterName)); !weapon.empty())
        line += (line.empty() ? "" : "; ") + std::string("weapon moves ") + weapon;
    ui::Text* costume = (side == 1 ? screen->p1CostumeNameText : screen->p2CostumeNameText).get();
    const glm::vec2 at = costume ? costume->position - glm::vec2(0, 28) : glm::vec2(side == 1 ? 40 : 1400, 200);
    Show(Label(scene(), transform(), side == 1 ? "p1Lock" : "p2Lock", at, {480, 24}), line);
    shown += !line.empty();
  }
  locksShown_ = shown;
}

void SelectionLocks::Inspect(engine::Inspector& in) const { in("locksShown", static_cast<std::int64_t>(locksShown_)); }

}  // namespace shop
