/*
 * Turns keys and button clicks into selection requests and keeps the widgets in step with the
 * state the base class holds. Input goes out through the Try methods; accepted choices come back
 * through the Allowed methods, which run the base rule first and redraw after it. The hover index
 * picks the fighter on show, while the chosen fighter, costume, weapon and readiness decide which
 * controls are visible. A redraw is derived from that state, so it can be repeated at will. The
 * layout may leave widgets out, and their null pointers are skipped.
 */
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
// Switches the whole object, so children and other components on it go with it. Both overloads
// accept null for a widget the layout lacks.
void SetShown(engine::Component* c, bool shown) {
  if (c) c->gameObject().SetActive(shown);
}
void SetShown(engine::GameObject* o, bool shown) {
  if (o) o->SetActive(shown);
}
}  // namespace

// Gathers one side's widgets as plain pointers, each of which may be null. The values are matched
// to View's fields by position, so the order here must follow the struct. Callers fetch a new view
// for each redraw and do not keep it.
StockCharacterSelectionScreen::View StockCharacterSelectionScreen::view(int player) const {
  if (player == 1)
    return {p1NameText.get(),     p1Portrait.get(),        p1CostumeNameText.get(), p1CostumeSelector.get(),
            p1WeaponToggle.get(), p1WeaponCheckMark.get(), p1ReadyButton.get(),     p1CancelButton.get()};
  return {p2NameText.get(),     p2Portrait.get(),        p2CostumeNameText.get(), p2CostumeSelector.get(),
          p2WeaponToggle.get(), p2WeaponCheckMark.get(), p2ReadyButton.get(),     p2CancelButton.get()};
}

// The order matters. The character buttons are made from selectableCharacters after the base call,
// and the hover is set after the buttons, because setting it switches the cursors that are made
// with them.
void StockCharacterSelectionScreen::OnShow() {
  ShowNicknames();
  if (auto* mark = p1SideMark.get()) mark->color = p1CursorColor;
  if (auto* mark = p2SideMark.get()) mark->color = p2CursorColor;
  if (auto* hint = controlsHintText.get()) {
    // The local player of a network game plays on side 1's keys, whichever side it is.
    const bool network = framework::IsNetworkGame(scene());
    const int local = network ? framework::LocalPlayer(scene()) : 1;
    // A value other than 2 counts as side 1. The guest of a network game therefore reads "P2: "
    // followed by side 1's keys.
    hint->text = "P" + std::to_string(local == 2 ? 2 : 1) + ": " + std::string(texts::kSide1Keys);
    if (!network && TwoPlayersAtOneMachine()) hint->text += "     P2: " + std::string(texts::kSide2Keys);
  }
  if (auto* bg = background.get()) bg->SetActive(true);
  CharacterSelectionScreen::OnShow();
  BindControls();
  MakeCharacterButtons();

  auto& fw = fightFramework();
  // The delayed actions may come due after this screen is gone, so they hold a checked reference
  // and not a bare this.
  const engine::Ref<StockCharacterSelectionScreen> self(*this);
  if (onLoadSound)
    fw.DelayLocalAction(
        [self] {
          if (self) self->fightFramework().PlaySound(self->onLoadSound);
        },
        delayBeforePlayingLoadSound);
  if (music)
    fw.DelayLocalAction(
        [self] {
          if (self) self->fightFramework().PlayMusic(self->music);
        },
        delayBeforePlayingMusic);

  // Keeps the configured defaults inside the roster: with last = 5, 12 becomes 5 and -1 becomes 0.
  // An empty roster has last = -1 and gives 0, because std::clamp is undefined when the upper
  // bound is below the lower.
  const int last = GetMaxCharacterIndex();
  auto clampIndex = [last](int i) { return last < 0 ? 0 : std::clamp(i, 0, last); };
  SetHoverIndex(1, clampIndex(defaultCharacterPlayer1));
  // Side 2 gets no hover in story mode, so its name and portrait are set here; ShowHovered would
  // otherwise fill them in.
  if (gameMode() == GameMode::StoryMode) {
    if (auto* t = p2NameText.get()) t->text = std::string(texts::kUnknownFighter);
    if (displayMode == SelectionDisplayMode::Portraits) SetShown(p2Portrait.get(), false);
  } else {
    SetHoverIndex(2, clampIndex(defaultCharacterPlayer2));
    if (displayMode == SelectionDisplayMode::Portraits) SetShown(p2Portrait.get(), true);
  }
  RefreshDisplay();
}

// Sorts the names by side: on side 2's device the local name goes to side 2 and the other player's
// to side 1. While no opponent is listed, or without a backend, the missing names stay empty.
// Outside a network game both are blank.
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
  // The outer lambda may use self by reference because it runs only inside this method. The
  // handler it subscribes lives on with the button, so it takes its own copies of self and the
  // action.
  auto bind = [&self](const engine::Ref<ui::Button>& button, auto action) {
    if (auto* b = button.get())
      b->onClick.Subscribe([self, action] {
        if (auto* s = self.get()) action(*s);
      });
  };
  for (int p : {1, 2}) {
    // The sign carries the direction: plus and minus kNextCostume step forward and back, and plus
    // and minus kReady confirm and take back.
    bind(p == 1 ? p1PreviousCostumeButton : p2PreviousCostumeButton,
         [p](StockCharacterSelectionScreen& s) { s.TrySelectCostume(-requests::kNextCostume, p); });
    bind(p == 1 ? p1NextCostumeButton : p2NextCostumeButton,
         [p](StockCharacterSelectionScreen& s) { s.TrySelectCostume(requests::kNextCostume, p); });
    bind(p == 1 ? p1WeaponToggle : p2WeaponToggle, [p](StockCharacterSelectionScreen& s) { s.ToggleWeapon(p); });
    bind(p == 1 ? p1ReadyButton : p2ReadyButton,
         [p](StockCharacterSelectionScreen& s) { s.TrySetReady(requests::kReady, p); });
    bind(p == 1 ? p1CancelButton : p2CancelButton,
         [p](StockCharacterSelectionScreen& s) { s.TrySetReady(-requests::kReady, p); });
    bind(p == 1 ? p1MoveListButton : p2MoveListButton, [p](StockCharacterSelectionScreen& s) { s.ShowMoveList(p); });
    bind(p == 1 ? p1MoveListBackButton : p2MoveListBackButton,
         [p](StockCharacterSelectionScreen& s) { s.CloseMoveList(p); });
  }
}

// The buttons must be made in roster order. The number in the name and the click handler use the
// roster index, and ShowCursors takes a button's place among its parent's children for that same
// index. Buttons are 100 wide at steps of 110, which leaves gaps of 10.
void StockCharacterSelectionScreen::MakeCharacterButtons() {
  // Without a button container the buttons hang under the screen itself. ShowCursors then has
  // nothing to walk through, and the cursors stay hidden.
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
    // Each side's cursor: a frame round the button (side 1's outside side
    // 2's, so that both show on one fighter) and a tab above it saying whose.
    for (int p : {1, 2}) {
      const std::string mark = p == 1 ? "p1Cursor" : "p2Cursor";
      const glm::vec4 color = p == 1 ? p1CursorColor : p2CursorColor;
      auto& cursor = scene().CreateObject(mark, &o.transform());
      cursor.AddComponent<ui::Element>().size = button.size;
      // Side 1's left strip covers -7 to -3 and side 2's covers -2 to 2, so one unit stays free
      // between the frames. For a button of 100 side 1's horizontal strips are 114 long, reaching
      // from -7 to 107.
      const float out = p == 1 ? 7.0f : 2.0f, thick = 4.0f;
      const glm::vec2 size = button.size;
      const std::pair<glm::vec2, glm::vec2> strips[] = {
          {{-out, -out}, {size.x + 2 * out, thick}},
          {{-out, size.y + out - thick}, {size.x + 2 * out, thick}},
          {{-out, -out}, {thick, size.y + 2 * out}},
          {{size.x + out - thick, -out}, {thick, size.y + 2 * out}},
      };
      for (const auto& [at, extent] : strips) {
        auto& strip = scene().CreateObject("frame", &cursor.transform()).AddComponent<ui::Image>();
        strip.position = at;
        strip.size = extent;
        strip.color = color;
      }
      auto& tab = scene().CreateObject("tab", &cursor.transform()).AddComponent<ui::Image>();
      // The tabs share the width: side 1's covers 0 to 48 and side 2's 52 to 100. They start at
      // 109, just beyond the outer frame's edge at 107.
      tab.position = {p == 1 ? 0.0f : size.x / 2 + 2, size.y + 9};
      tab.size = {size.x / 2 - 2, 30};
      tab.color = color;
      auto& tabText = scene().CreateObject("mark", &tab.transform()).AddComponent<ui::Text>();
      tabText.size = tab.size;
      tabText.text = p == 1 ? "P1" : "P2";
      tabText.fontSize = 22;
      tabText.align = ui::TextAlign::Center;
      // Hidden until ShowCursors finds a hover index that matches this button.
      cursor.SetActive(false);
    }
  }
}

// Asks for the opposite of the current flag. In a network game the flag changes on delivery, so a
// second click before that repeats the first request.
void StockCharacterSelectionScreen::ToggleWeapon(int player) {
  if (player == 1 ? p1UseWeapon : p2UseWeapon)
    TryDeselectWeapon(player);
  else
    TrySelectWeapon(requests::kWeapon, player);
}

// ---- Input, once per simulation step ----

StockCharacterSelectionScreen::Presses StockCharacterSelectionScreen::ReadKeys(int keysOfSide) const {
  // The engine's key names for each side's actions, as the fight reads them
  // too; side 1 also has the menu keys Return and Escape.
  struct Names {
    const char *left, *right, *up, *down, *confirm, *cancel, *weapon, *moves, *menuConfirm, *menuCancel;
  };
  static constexpr Names kSide1{"left", "right", "up", "down", "z", "x", "c", "v", "return", "escape"};
  // Side 2 has no menu keys; the null names are tested in down before the framework is asked.
  static constexpr Names kSide2{"j", "l", "i", "k", "a", "s", "d", "f", nullptr, nullptr};
  const Names& n = keysOfSide == 2 ? kSide2 : kSide1;
  const auto& fw = fightFramework();
  const auto down = [&fw](const char* key) { return key != nullptr && fw.ButtonDown(key); };
  Presses p;
  // Left wins over right when both go down in one step, and up wins over down. Up gives -1 like
  // left, so both mean "previous".
  p.cursor = down(n.left) ? -1 : down(n.right) ? 1 : 0;
  p.vertical = down(n.up) ? -1 : down(n.down) ? 1 : 0;
  p.confirm = down(n.confirm) || down(n.menuConfirm);
  p.cancel = down(n.cancel) || down(n.menuCancel);
  p.weapon = down(n.weapon);
  p.moves = down(n.moves);
  return p;
}

// True while a side has a fighter it may still dress. Callers also rely on it as the null check
// for character(player).
bool StockCharacterSelectionScreen::SideOpen(int player) const {
  return character(player) && !(player == 1 ? p1IsReady : p2IsReady);
}

// Up and down have two uses. For a side with a chosen fighter that is not ready they change the
// costume; otherwise they move the cursor like left and right. The horizontal keys move the cursor
// in either case, so a player can look at other fighters after choosing one.
void StockCharacterSelectionScreen::MoveOrDress(int player, const Presses& keys) {
  if (keys.cursor) MoveCursor(player, keys.cursor);
  if (keys.vertical) {
    if (SideOpen(player))
      TrySelectCostume(keys.vertical * requests::kNextCostume, player);
    else
      MoveCursor(player, keys.vertical);
  }
  if (keys.weapon && SideOpen(player) && character(player)->weapon) ToggleWeapon(player);
}

bool StockCharacterSelectionScreen::TwoPlayersAtOneMachine() const {
  return gameMode() == GameMode::VersusMode && fightFramework().versusPlayers == framework::VersusPlayers::TwoPlayers;
}

// Returns true when the list has used the keys and the caller must stop. An open list swallows
// them all, so cancel closes it and does not also drop the fighter. If ShowMoveList declines to
// open, the result is false and the other keys still act.
bool StockCharacterSelectionScreen::MoveListKeys(int player, const Presses& keys) {
  if (MoveListShown(player)) {
    if (keys.cancel || keys.moves) CloseMoveList(player);
    return true;
  }
  if (!keys.moves) return false;
  ShowMoveList(player);
  return MoveListShown(player);
}

// Confirm and cancel walk the same steps in opposite directions. With the cursor on 2, the first
// confirm asks for fighter 2 and the next one for ready; cancel takes back ready first, then the
// fighter. The cursor moves before confirm is read, so a direction and confirm in the same step
// choose the new position.
void StockCharacterSelectionScreen::DriveSide(int player, const Presses& keys) {
  if (MoveListKeys(player, keys)) return;
  MoveOrDress(player, keys);
  if (keys.confirm) {
    if (character(player))
      TrySetReady(requests::kReady, player);
    else
      TrySelectCharacter(GetHoverIndex(player), player);
  } else if (keys.cancel) {
    if (player == 1 ? p1IsReady : p2IsReady)
      TrySetReady(-requests::kReady, player);
    else
      TryDeselectCharacter(player);
  }
}

void StockCharacterSelectionScreen::DoFixedUpdate() {
  if (closing) return;
  if (IsNetworkGame()) {
    // Each peer's input drives its own side.
    const int player = LocalPlayer();
    if (ValidSide(player)) DriveSide(player, ReadKeys(1));
    return;
  }
  if (TwoPlayersAtOneMachine()) {
    // Two players at one machine: each side on its own keys (and controller).
    DriveSide(1, ReadKeys(1));
    // Side 1's keys may just have closed the screen, so closing is asked again before side 2 acts.
    if (!closing) DriveSide(2, ReadKeys(2));
    return;
  }
  // One controller drives both sides: side 2 once side 1 is settled.
  const Presses keys = ReadKeys(1);
  // Names the side whose list the moves key opens. It stays 1 in story mode, where ShowMoveList
  // refuses side 2.
  const int driven = player1Character && p1IsReady && gameMode() != GameMode::StoryMode ? 2 : 1;
  // An open list takes the keys, whichever side it shows.
  if (MoveListKeys(MoveListShown(1) ? 1 : MoveListShown(2) ? 2 : driven, keys)) return;
  MoveOrDress(player1Character && p1IsReady ? 2 : 1, keys);
  // No side is passed: the base class works out whose turn it is and which step comes next.
  if (keys.confirm)
    TrySelectCharacter();
  else if (keys.cancel)
    TryDeselectCharacter();
}

// Wraps at both ends of the roster. With three fighters, a step of -1 from 0 gives (-1 + 3) % 3 =
// 2; count is added because % keeps the minus sign in C++. A roster of one leads back to the same
// index and returns before the sound.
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
  // The base call stores the choice, so the redraw has to follow it.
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

// A refused confirmation does not reach OnReadySelectionAllowed, so the redraw there would miss
// the locked text. In a network game this redraw comes before the answer and still shows the old
// readiness.
void StockCharacterSelectionScreen::TrySetReady(int isReadyIndex, int player) {
  CharacterSelectionScreen::TrySetReady(isReadyIndex, player);
  RefreshDisplay();  // a refusal's line
}

// Both indices are brought into range first, since the redraw at the end reads both sides. An
// empty roster skips this, and the range test below then keeps ShowHovered from indexing an empty
// list.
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

// The hover index must be inside the roster; SetHoverIndex checks it before calling.
void StockCharacterSelectionScreen::ShowHovered(int player) {
  const int hover = GetHoverIndex(player);
  const auto& fighter = selectableCharacters[static_cast<std::size_t>(hover)];
  const View v = view(player);
  const int costume = player == 1 ? p1CostumeIndex : p2CostumeIndex;
  // The costume index belongs to the chosen fighter, but it is applied to the hovered one. If side
  // 1 wears costume 1 and hovers over a fighter with a single costume, 1 is out of range and the
  // default look is shown.
  const bool hasCostume = fighter && costume >= 0 && costume < static_cast<int>(fighter->alternativeCostumes.size());
  if (v.nameText) v.nameText->text = framework::DisplayName(fighter);
  if (v.costumeNameText)
    v.costumeNameText->text = hasCostume ? fighter->alternativeCostumes[static_cast<std::size_t>(costume)].name
                                         : std::string(texts::kDefaultCostume);
  if (displayMode == SelectionDisplayMode::Portraits) {
    if (v.portrait) {
      // The costume's own portrait where it has one.
      const render::PicturePtr costumePortrait =
          hasCostume ? fighter->alternativeCostumes[static_cast<std::size_t>(costume)].portrait : nullptr;
      v.portrait->picture = costumePortrait ? costumePortrait : fighter ? fighter->portrait : nullptr;
    }
  } else {
    ShowModel(player, hasCostume ? costume : -1);
  }
}

// Replaces one side's model. The old one is switched off before it is destroyed, so it is out of
// sight at once, and the slot is cleared before the early returns, so a fighter without a model
// leaves it empty.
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
  // Stored before ShowWeapon is called, because that method finds the model through the slot.
  slot = model;
  // The model's weapon switching component (the first one, as the fight
  // takes it) shows the weapon only while the side has taken it.
  if (auto* weapon = model.GetComponentInChildren<framework::FighterWeapon>()) weapon->ShowWeapon(false);
  ShowWeapon(player);
}

// The weapon appears only when the hovered fighter is also the chosen one. If side 1 took A with
// its weapon and moves the cursor to C, the weapon's image and name disappear; back on A they
// return.
void StockCharacterSelectionScreen::ShowWeapon(int player) {
  const int hover = GetHoverIndex(player);
  // RefreshDisplay calls this for an empty roster too, so the index is checked here and not
  // assumed valid.
  const framework::FighterDefinition* hovered = hover >= 0 && hover <= GetMaxCharacterIndex()
                                                    ? selectableCharacters[static_cast<std::size_t>(hover)].get()
                                                    : nullptr;
  const auto& fighter = character(player);
  // What is shown is the hovered fighter; the weapon is the chosen one's.
  const bool taken =
      fighter && fighter.get() == hovered && fighter->weapon && (player == 1 ? p1UseWeapon : p2UseWeapon);
  if (auto* model = (player == 1 ? p1Model_ : p2Model_).get())
    if (auto* weapon = model->GetComponentInChildren<framework::FighterWeapon>()) weapon->ShowWeapon(taken);
  if (auto* image = (player == 1 ? p1WeaponImage : p2WeaponImage).get()) {
    image->picture = taken ? fighter->weapon->picture : nullptr;
    SetShown(image, taken && displayMode == SelectionDisplayMode::Portraits);
  }
  if (auto* text = (player == 1 ? p1WeaponNameText : p2WeaponNameText).get()) {
    text->text = taken ? fighter->weapon->weaponName : std::string();
    SetShown(text, taken);
  }
}

// ---- The move list ----

bool StockCharacterSelectionScreen::MoveListShown(int player) const {
  const ui::Panel* panel = (player == 1 ? p1MoveList : p2MoveList).panel.get();
  return panel && panel->visible();
}

// Fills and opens the list for the hovered fighter, chosen or not. It changes no selection state
// and sends no request, so in a network game the list opens on this device alone. It does nothing
// without a moveListOf function, a panel or a valid hover.
void StockCharacterSelectionScreen::ShowMoveList(int player) {
  if (!ValidSide(player) || !moveListOf || closing) return;
  if (player == 2 && gameMode() == GameMode::StoryMode) return;  // the story chooses side 2
  const MoveListView& v = player == 1 ? p1MoveList : p2MoveList;
  const int hover = GetHoverIndex(player);
  if (!v.panel || hover < 0 || hover > GetMaxCharacterIndex()) return;
  const auto& fighter = selectableCharacters[static_cast<std::size_t>(hover)];
  if (!fighter) return;
  // The weapon's moves are listed once the side fights with it.
  const bool withWeapon = fighter->weapon && character(player) == fighter && (player == 1 ? p1UseWeapon : p2UseWeapon);
  const std::vector<std::string> lines = moveListOf(*fighter, withWeapon);
  if (auto* t = v.title.get()) t->text = "P" + std::to_string(player) + "  " + fighter->characterName;
  // The rows are fixed by the layout. With 8 rows, 5 lines leave the last three blank and hidden,
  // and of 10 lines the first 8 are shown. Each row is written every time, so no text from the
  // previous fighter remains.
  for (std::size_t i = 0; i < v.rows.size(); ++i) {
    ui::Text* row = v.rows[i].get();
    if (!row) continue;
    const bool has = i < lines.size();
    row->text = has ? lines[i] : std::string();
    row->gameObject().SetActive(has);
  }
  fightFramework().PlaySound(selectSound);
  v.panel->Show();
}

void StockCharacterSelectionScreen::CloseMoveList(int player) {
  // Besides skipping a needless sound, this check ensures that the panel used below is not null.
  if (!MoveListShown(player)) return;
  fightFramework().PlaySound(cancelSound);
  (player == 1 ? p1MoveList : p2MoveList).panel->Hide();
}

std::optional<std::string> StockCharacterSelectionScreen::MirrorMatchLook() const {
  // Side 1's fighter is tested for null and then compared with side 2's, so past this point
  // neither is null.
  if (!player1Character || player1Character != player2Character || p1CostumeIndex != p2CostumeIndex ||
      gameMode() == GameMode::StoryMode)
    return std::nullopt;
  // The game's fighters carry their own look and their first costume as the
  // two looks of their clothes: a mirror match puts side 2 in the other one.
  const auto& costumes = player2Character->alternativeCostumes;
  // Both in costume 0 names the default look for side 2. Both in the default look of A names A's
  // first costume; for B, which has none, the text for other colours is used. Only a name is
  // returned, and the chosen costumes stay as they are.
  if (p2CostumeIndex >= 0) return std::string(texts::kDefaultCostume);
  if (!costumes.empty()) return costumes.front().name;
  return std::string(texts::kOtherColours);
}

// Sets the controls of both sides from the current state. Names, portraits and models are not
// touched; they change through ShowHovered. A side with a fighter shows either the ready or the
// cancel button, and a side without one shows neither.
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
    SetShown((p == 1 ? p1MoveListButton : p2MoveListButton).get(),
             moveListOf && (p == 1 || gameMode() != GameMode::StoryMode));
    if (auto* locked = (p == 1 ? p1LockedText : p2LockedText).get()) {
      locked->text = p == 1 ? p1LockedLine : p2LockedLine;
      SetShown(locked, !locked->text.empty());
    }
    ShowWeapon(p);
  }
  ShowCursors();
  if (auto* mirror = mirrorMatchText.get()) {
    const std::optional<std::string> look = MirrorMatchLook();
    mirror->text = look ? std::string(texts::kMirrorMatch) + *look : std::string();
    SetShown(mirror, look.has_value());
  }
}

// Finds the cursors by the names MakeCharacterButtons gave them and shows the one under the button
// whose place equals the hover index. Both can be visible on the same button.
void StockCharacterSelectionScreen::ShowCursors() {
  auto* buttons = characterButtons.get();
  if (!buttons) return;
  // Side 2 has no cursor in story mode: the story chooses its opponents.
  const bool side2 = gameMode() != GameMode::StoryMode;
  const auto& children = buttons->children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    const int index = static_cast<int>(i);
    for (engine::Transform* child : children[i]->children()) {
      engine::GameObject& o = child->gameObject();
      if (o.name() == "p1Cursor") o.SetActive(index == p1HoverIndex);
      if (o.name() == "p2Cursor") o.SetActive(side2 && index == p2HoverIndex);
    }
  }
}

void StockCharacterSelectionScreen::Inspect(engine::Inspector& in) const {
  CharacterSelectionScreen::Inspect(in);
  in("displayMode", displayMode);
  // Worked out at the time of the call, so it matches the current choices; "none" stands for no
  // mirror match.
  in("mirrorMatchLook", MirrorMatchLook().value_or("none"));
  in("p1MoveListShown", MoveListShown(1));
  in("p2MoveListShown", MoveListShown(2));
}

}  // namespace selection
