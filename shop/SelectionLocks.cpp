/*
 * Marks what the player does not own on the character selection screen, and tells that screen the
 * price of a locked item. Awake installs a price callback on the screen, while Update redraws the
 * lock labels at intervals. Both build an id with ItemId and look it up in the OwnedItems service;
 * an item without an offer counts as unlocked, just like an owned one.
 */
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
  // Finding the label by name keeps repeated updates from piling up new ones. Position and size
  // apply only on creation; for a label that exists, the arguments are ignored.
  if (engine::Transform* found = parent.Find(name))
    if (auto* text = found->gameObject().GetComponent<ui::Text>()) return *text;
  auto& text = scene.CreateObject(name, &parent).AddComponent<ui::Text>();
  text.position = at;
  text.size = size;
  text.fontSize = 22;
  text.color = {1.0f, 0.8f, 0.3f, 1.0f};
  return text;
}

// An empty text also deactivates the label's object, and SetActive is called only when the state
// really changes.
void Show(ui::Text& label, const std::string& text) {
  label.text = text;
  if (label.gameObject().activeSelf() != !text.empty()) label.gameObject().SetActive(!text.empty());
}

std::string_view KindOf(selection::ShopItem item) {
  switch (item) {
    case selection::ShopItem::Costume: return "costume";
    case selection::ShopItem::WeaponMoves: return "moves";
    case selection::ShopItem::Character: return "character";
  }
  return "character";
}

// Empty when there is no offer or the item is owned, which makes Show hide the label. An unowned
// offer at 500 gives "LOCKED 500 coins".
std::string LockLine(const OwnedItems& owned, const std::string& id) {
  const ShopOffer* offer = owned.Find(id);
  if (!offer || offer->owned) return {};
  return "LOCKED " + std::to_string(offer->price) + " coins";
}

}  // namespace

// Kind "costume" and the name "Iron Fist" give "costume.iron-fist". Offers are looked up by this
// exact text, so a change here must match the ids they are stored under.
std::string ItemId(std::string_view kind, std::string_view fighterName) {
  std::string id(kind);
  id += '.';
  for (char c : fighterName) id += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

std::string ItemId(selection::ShopItem item, const framework::FighterDefinition& fighter) {
  return ItemId(KindOf(item), fighter.characterName);
}

// Nothing is returned for an owned item, an item without an offer and a null owned alike; a caller
// cannot tell them apart.
std::optional<std::int64_t> LockedPrice(const OwnedItems* owned, selection::ShopItem item,
                                        const framework::FighterDefinition& fighter) {
  const ShopOffer* offer = owned ? owned->Find(ItemId(item, fighter)) : nullptr;
  if (!offer || offer->owned) return std::nullopt;
  return offer->price;
}

void SelectionLocks::Awake() {
  auto* screen = gameObject().GetComponent<selection::CharacterSelectionScreen>();
  if (!screen) return;
  // The screen keeps this callback, which may outlive the component, so it holds a Ref and reports
  // no price once that is empty. The service is looked up on each call.
  screen->lockedPrice = [self = engine::Ref<SelectionLocks>(*this)](selection::ShopItem item,
                                                                    const framework::FighterDefinition& fighter) {
    const SelectionLocks* locks = self.get();
    return locks ? LockedPrice(locks->engine().Service<OwnedItems>(), item, fighter) : std::nullopt;
  };
}

void SelectionLocks::Update() {
  // The counter is tested before it grows, so calls 1, 11, 21 and so on do the work and labels
  // appear on the first update.
  if (frames_++ % 10 != 0) return;
  auto* screen = gameObject().GetComponent<selection::StockCharacterSelectionScreen>();
  const auto* owned = engine().Service<OwnedItems>();
  if (!screen) return;
  const OwnedItems none;
  // Without the service an empty list stands in, so the labels are still refreshed instead of
  // keeping old text.
  const OwnedItems& items = owned ? *owned : none;
  int shown = 0;
  engine::Transform* buttons = screen->characterButtons ? screen->characterButtons.get() : &transform();
  for (std::size_t i = 0; i < screen->selectableCharacters.size(); ++i) {
    const auto& fighter = screen->selectableCharacters[i];
    // Buttons are matched by list position: the fighter at index 3 belongs to "CharacterButton3".
    // Empty slots and absent buttons are skipped.
    engine::Transform* button = buttons->Find("CharacterButton" + std::to_string(i));
    if (!fighter || !button) continue;
    const std::string line = LockLine(items, ItemId("character", fighter->characterName));
    Show(Label(scene(), *button, "lock", {-10, -30}, {120, 26}), line);
    shown += !line.empty();
  }
  for (int side : {1, 2}) {
    // What the side has chosen so far on the screen.
    const auto& fighter = side == 1 ? screen->player1Character : screen->player2Character;
    const int costumeIndex = side == 1 ? screen->p1CostumeIndex : screen->p2CostumeIndex;
    const bool weapon = side == 1 ? screen->p1UseWeapon : screen->p2UseWeapon;
    std::string line;
    if (fighter && costumeIndex >= 0) line = LockLine(items, ItemId("costume", fighter->characterName));
    // Both locks share one line, as in "LOCKED 300 coins; weapon moves LOCKED 200 coins"; the
    // separator appears only after a costume part.
    if (fighter && weapon)
      if (const std::string weapon = LockLine(items, ItemId("moves", fighter->characterName)); !weapon.empty())
        line += (line.empty() ? "" : "; ") + std::string("weapon moves ") + weapon;
    // The label is 480 wide and ends where the costume text ends: with that text at x 100 and 600
    // wide, it starts at 220 and ends at 700. Without a costume text, fixed positions per side are
    // used.
    ui::Text* costume = (side == 1 ? screen->p1CostumeNameText : screen->p2CostumeNameText).get();
    // On the costume name's line, at its right end.
    const glm::vec2 at =
        costume ? costume->position + glm::vec2(costume->size.x - 480, 8) : glm::vec2(side == 1 ? 40 : 1400, 200);
    ui::Text& label = Label(scene(), transform(), side == 1 ? "p1Lock" : "p2Lock", at, {480, 24});
    label.align = ui::TextAlign::Right;
    Show(label, line);
    shown += !line.empty();
  }
  // Counts the labels with text, on buttons and sides together; between refreshes the last count
  // stands.
  locksShown_ = shown;
}

void SelectionLocks::Inspect(engine::Inspector& in) const { in("locksShown", static_cast<std::int64_t>(locksShown_)); }

}  // namespace shop
