#include "selection/StockCharacterSelectionScreen.h"

#include <algorithm>
#include <string>

#include "engine/Inspector.h"
#include "engine/Scene.h"
#include "framework/FightFramework.h"
#include "framework/fight/AppearanceHooks.h"
#include "framework/netcode/NetworkGame.h"

namespace selection {

using framework::GameMode;

std::string_view EnumName(SelectionDisplayMode mode) {
  return mode == SelectionDisplayMode::Models ? "Models" : "Portraits";
}

namespace {
void SetShown(engine::Component* c, bool shown) {
  if (c) c->gameObject().SetActive(shown);
}
void SetShown(engine::GameObject* o, bool shown) {
  if (o) o->SetActive(shown);
}
}  // namespace

StockCharacterSelectionScreen::View StockCharacterSelectionScreen::view(int player) const {
  if (player == 1)
    return {p1NameText.get(),      p1Portrait.get(),      p1CostumeNameText.get(), p1CostumeSelector.get(),
            p1WeaponToggle.get(),  p1WeaponCheckMark.get(), p1ReadyButton.get(),   p1CancelButton.get()};
  return {p2NameText.get(),     p2Portrait.get(),        p2CostumeNameText.get(), p2CostumeSelector.get(),
          p2WeaponToggle.get(), p2WeaponCheckMark.get(), p2ReadyButton.get(),     p2CancelButton.get()};
}

void StockCharacterSelectionScreen::OnShow() {
  ShowNicknames();
  if (auto* bg = background.get()) bg->SetActive(true);
  CharacterSelectionScreen::OnShow();
  BindControls();
  MakeCharacterButtons();

  auto& fw = fightFramework();
  const engine::Ref<StockCharacterSelectionScreen> self(*this);
  if (onLoadSound)
    fw.DelayLocalAction([self] { if (self) self->fightFramework().PlaySound(self->onLoadSound); },
                        delayBeforePlayingLoadSound);
  if (music)
    fw.DelayLocalAction([self] { if (self) self->fightFramework().PlayMusic(self->music); }, delayBeforePlayingMusic);

  const int last = GetMaxCharacterIndex();
  auto clampIndex = [last](int i) { return last < 0 ? 0 : std::clamp(i, 0, last); };
  SetHoverIndex(1, clampIndex(defaultCharacterPlayer1));
  if (gameMode() == GameMode::StoryMode) {
    if (auto* t = p2NameText.get()) t->text = std::string(texts::kUnknownFighter);
    if (displayMode == SelectionDisplayMode::Portraits) SetShown(p2Portrait.get(), false);
  } else {
    SetHoverIndex(2, clampIndex(defaultCharacterPlayer2));
    if (displayMode == SelectionDisplayMode::Portraits) SetShown(p2Portrait.get(), true);
  }
  RefreshDisplay();
}

void StockCharacterSelectionScreen::ShowNicknames() {
  std::string local, other;
  const int localSide = framework::IsNetworkGame(scene()) ? framework::LocalPlayer(scene()) : 0;
  if (localSide != 0)
    if (auto* backend = framework::ActiveBackend(scene())) {
      local = backend->Player().NickName();
      if (auto others = backend->OtherPlayers(); !others.empty()) other = others.front().NickName();
    }
  if (auto* t = p1NicknameText.get()) t->text = localSide == 2 ? other : local;
  if (auto* t = p2NicknameText.get()) t->text = localSide == 2 ? local : other;
  if (localSide == 0) {
    if (auto* t = p1NicknameText.get()) t->text.clear();
    if (auto* t = p2NicknameText.get()) t->text.clear();
  }
}

void StockCharacterSelectionScreen::BindControls() {
  const engine::Ref<StockCharacterSelectionScreen> self(*this);
  auto bind = [&self](const engine::Ref<ui::Button>& button, auto action) {
    if (auto* b = button.get())
      b->onClick.Subscribe([self, action] {
        if (auto* s = self.get()) action(*s);
      });
  };
  for (int p : {1, 2}) {
    bind(p == 1 ? p1PreviousCostumeButton : p2PreviousCostumeButton,
         [p](StockCharacterSelectionScreen& s) { s.TrySelectCostume(-requests::kNextCostume, p); });
    bind(p == 1 ? p1NextCostumeButton : p2NextCostumeButton,
         [p](StockCharacterSelectionScreen& s) { s.TrySelectCostume(requests::kNextCostume, p); });
    bind(p == 1 ? p1WeaponToggle : p2WeaponToggle, [p](StockCharacterSelectionScreen& s) { s.ToggleWeapon(p); });
    bind(p == 1 ? p1ReadyButton : p2ReadyButton,
         [p](StockCharacterSelectionScreen& s) { s.TrySetReady(requests::kReady, p); });
    bind(p == 1 ? p1CancelButton : p2CancelButton,
         [p](StockCharacterSelectionScreen& s) { s.TrySetReady(-requests::kReady, p); });
  }
}

void StockCharacterSelectionScreen::MakeCharacterButtons() {
  engine::Transform* parent = characterButtons ? characterButtons.get() : &transform();
  const engine::Ref<StockCharacterSelectionScreen> self(*this);
  for (std::size_t i = 0; i < selectableCharacters.size(); ++i) {
    const auto& fighter = selectableCharacters[i];
    auto& o = scene().CreateObject("CharacterButton" + std::to_string(i), parent);
    auto& button = o.AddComponent<ui::Button>();
    button.position = {static_cast<float>(i) * 110.0f, 0};
    button.size = {100, 100};
    auto& label = o.AddComponent<ui::Text>();
    label.text = framework::DisplayName(fighter);
    if (fighter && fighter->portrait) o.AddComponent<ui::Image>().picture = fighter->portrait;
    const int index = static_cast<int>(i);
    button.onClick.Subscribe([self, index] {
      if (auto* s = self.get()) s->TrySelectCharacter(index);
    });
  }
}

void StockCharacterSelectionScreen::ToggleWeapon(int player) {
  if (player == 1 ? p1UseWeapon : p2UseWeapon)
    TryDeselectWeapon(player);
  else
    TrySelectWeapon(requests::kWeapon, player);
}

// ---- Input, once per simulation step ----

void StockCharacterSelectionScreen::DoFixedUpdate() {
  if (closing) return;
  auto& fw = fightFramework();
  const bool confirm = fw.ButtonDown("return") || fw.ButtonDown("z");
  const bool cancel = fw.ButtonDown("escape") || fw.ButtonDown("x");
  const int step = (fw.ButtonDown("left") || fw.ButtonDown("up")) ? -1 : (fw.ButtonDown("right") || fw.ButtonDown("down")) ? 1 : 0;

  if (IsNetworkGame()) {
    // Each peer's input drives its own side.
    const int player = LocalPlayer();
    if (!ValidSide(player)) return;
    if (step) MoveCursor(player, step);
    if (confirm) {
      if (character(player))
        TrySetReady(requests::kReady, player);
      else
        TrySelectCharacter(GetHoverIndex(player), player);
    } else if (cancel) {
      if (player == 1 ? p1IsReady : p2IsReady)
        TrySetReady(-requests::kReady, player);
      else
        TryDeselectCharacter(player);
    }
    return;
  }
  // One controller drives both sides: side 2's cursor once side 1 is settled.
  if (step) MoveCursor(player1Character && p1IsReady ? 2 : 1, step);
  if (confirm)
    TrySelectCharacter();
  else if (cancel)
    TryDeselectCharacter();
}

void StockCharacterSelectionScreen::MoveCursor(int player, int step) {
  const int count = GetMaxCharacterIndex() + 1;
  if (count <= 0 || closing) return;
  const int from = GetHoverIndex(player);
  const int to = ((from + step) % count + count) % count;
  if (to == from) return;
  fightFramework().PlaySound(moveCursorSound);
  SetHoverIndex(player, to);
}

// ---- Rules with their display ----

void StockCharacterSelectionScreen::OnCharacterSelectionAllowed(int characterIndex, int player) {
  CharacterSelectionScreen::OnCharacterSelectionAllowed(characterIndex, player);
  RefreshDisplay();
}

void StockCharacterSelectionScreen::OnCostumeSelectionAllowed(int costumeIndex, int player) {
  CharacterSelectionScreen::OnCostumeSelectionAllowed(costumeIndex, player);
  // Rebuilds the shown fighter in the new costume.
  if (ValidSide(player)) SetHoverIndex(player, GetHoverIndex(player));
}

void StockCharacterSelectionScreen::OnWeaponSelectionAllowed(int weaponIndex, int player) {
  CharacterSelectionScreen::OnWeaponSelectionAllowed(weaponIndex, player);
  RefreshDisplay();
}

void StockCharacterSelectionScreen::OnReadySelectionAllowed(int isReadyIndex, int player) {
  CharacterSelectionScreen::OnReadySelectionAllowed(isReadyIndex, player);
  RefreshDisplay();
}

void StockCharacterSelectionScreen::SetHoverIndex(int player, int characterIndex) {
  if (closing) return;
  const int last = GetMaxCharacterIndex();
  if (last >= 0) {
    p1HoverIndex = std::clamp(p1HoverIndex, 0, last);
    p2HoverIndex = std::clamp(p2HoverIndex, 0, last);
  }
  CharacterSelectionScreen::SetHoverIndex(player, characterIndex);
  if (ValidSide(player)) {
    const int hover = GetHoverIndex(player);
    if (hover >= 0 && hover <= last) ShowHovered(player);
  }
  RefreshDisplay();
}

void StockCharacterSelectionScreen::ShowHovered(int player) {
  const int hover = GetHoverIndex(player);
  const auto& fighter = selectableCharacters[static_cast<std::size_t>(hover)];
  const View v = view(player);
  const int costume = player == 1 ? p1CostumeIndex : p2CostumeIndex;
  const bool hasCostume =
      fighter && costume >= 0 && costume < static_cast<int>(fighter->alternativeCostumes.size());
  if (v.nameText) v.nameText->text = framework::DisplayName(fighter);
  if (v.costumeNameText)
    v.costumeNameText->text = hasCostume ? fighter->alternativeCostumes[static_cast<std::size_t>(costume)].name
                                         : std::string(texts::kDefaultCostume);
  if (displayMode == SelectionDisplayMode::Portraits) {
    if (v.portrait) v.portrait->picture = fighter ? fighter->portrait : nullptr;
  } else {
    ShowModel(player, hasCostume ? costume : -1);
  }
  // The fighter buttons under either side's cursor are marked.
  if (auto* buttons = characterButtons.get()) {
    const auto& children = buttons->children();
    for (std::size_t i = 0; i < children.size(); ++i)
      if (auto* b = children[i]->gameObject().GetComponent<ui::Button>())
        b->selected = static_cast<int>(i) == p1HoverIndex || static_cast<int>(i) == p2HoverIndex;
  }
}

void StockCharacterSelectionScreen::ShowModel(int player, int costume) {
  auto& slot = player == 1 ? p1Model_ : p2Model_;
  if (auto* old = slot.get()) {
    old->SetActive(false);
    scene().Destroy(*old);
  }
  slot.reset();
  const auto& fighter = selectableCharacters[static_cast<std::size_t>(GetHoverIndex(player))];
  if (!fighter) return;
  const engine::ObjectTemplate& look =
      costume >= 0 ? fighter->alternativeCostumes[static_cast<std::size_t>(costume)].look : fighter->model;
  if (!look) return;
  engine::Transform* anchor = (player == 1 ? p1ModelAnchor : p2ModelAnchor).get();
  engine::GameObject& model = scene().Instantiate(look, anchor ? anchor : &transform());
  slot = model;
  // The weapon shows only in the fight; the model's weapon switching component
  // (the first one, as the fight takes it) hides it here.
  if (auto* weapon = model.GetComponentInChildren<framework::FighterWeapon>()) weapon->ShowWeapon(false);
}

void StockCharacterSelectionScreen::RefreshDisplay() {
  for (int p : {1, 2}) {
    const View v = view(p);
    const auto& fighter = character(p);
    const bool ready = p == 1 ? p1IsReady : p2IsReady;
    const bool useWeapon = p == 1 ? p1UseWeapon : p2UseWeapon;
    SetShown(v.costumeSelector, fighter != nullptr);
    SetShown(v.weaponToggle, fighter && fighter->weapon);
    SetShown(v.weaponCheckMark, fighter && useWeapon);
    SetShown(v.readyButton, fighter && !ready);
    SetShown(v.cancelButton, fighter && ready);
  }
}

void StockCharacterSelectionScreen::Inspect(engine::Inspector& in) const {
  CharacterSelectionScreen::Inspect(in);
  in("displayMode", displayMode);
}

}  // namespace selection
