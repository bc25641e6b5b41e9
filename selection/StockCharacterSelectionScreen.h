#pragma once
// The selection screen the game uses: per side a name text, a portrait, a
// costume name text, a costume selector with previous and next buttons, a
// weapon toggle with its check mark, ready and cancel buttons and a nickname
// text; one button per offered fighter; a default fighter per side; the
// fighters shown as portraits or as models built in the chosen costume and
// holding the weapon once it is taken. Each side's cursor is a frame and a
// P1 / P2 mark in the side's own colour on the fighter button under it.
//
// Keys, per side (side 1 / side 2; a controller presses side 1's or side 2's
// by its number): left and right (Left Right / J L) move the cursor; up and
// down (Up Down / I K) step the costume once a fighter is chosen, and move the
// cursor before; attack 1 (Z or Return / A) chooses the fighter under the
// cursor, then confirms; attack 2 (X or Escape / S) withdraws, drops the
// fighter, or with no fighter on either side goes back; attack 3 (C / D)
// takes or leaves the weapon; attack 4 (V / F, a controller's Y) opens the
// move list of the fighter under the side's cursor, which attack 2 (or
// Escape, or attack 4 again) closes. In local versus of two players each side
// has its own keys; in a network game the local side has side 1's; in story,
// training and versus against the computer side 1's keys pick side 1 and then
// the opponent (or the second computer).
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/GameObject.h"
#include "engine/Ref.h"
#include "selection/CharacterSelectionScreen.h"
#include "ui/UI.h"

namespace selection {

enum class SelectionDisplayMode { Portraits = 0, Models = 1 };
std::string_view EnumName(SelectionDisplayMode mode);

class StockCharacterSelectionScreen : public CharacterSelectionScreen {
 public:
  using CharacterSelectionScreen::TryDeselectCharacter;
  using CharacterSelectionScreen::TrySelectCharacter;

  // Set in the scene.
  engine::Ref<ui::Text> p1NameText, p2NameText;
  engine::Ref<ui::Image> p1Portrait, p2Portrait;
  engine::Ref<ui::Text> p1CostumeNameText, p2CostumeNameText;
  engine::Ref<ui::ControlGroup> p1CostumeSelector, p2CostumeSelector;
  engine::Ref<ui::Button> p1PreviousCostumeButton, p2PreviousCostumeButton;
  engine::Ref<ui::Button> p1NextCostumeButton, p2NextCostumeButton;
  engine::Ref<ui::Button> p1WeaponToggle, p2WeaponToggle;
  engine::Ref<engine::GameObject> p1WeaponCheckMark, p2WeaponCheckMark;
  engine::Ref<ui::Button> p1ReadyButton, p2ReadyButton;
  engine::Ref<ui::Button> p1CancelButton, p2CancelButton;
  engine::Ref<ui::Text> p1NicknameText, p2NicknameText;
  // May be missing: a mark in the side's cursor colour by its column, the
  // weapon's picture on the portrait and its name, shown while the side has
  // taken it, and the line that says which colours side 2 wears in a mirror match.
  engine::Ref<ui::Image> p1SideMark, p2SideMark;
  engine::Ref<ui::Image> p1WeaponImage, p2WeaponImage;
  engine::Ref<ui::Text> p1WeaponNameText, p2WeaponNameText;
  engine::Ref<ui::Text> mirrorMatchText;
  engine::Ref<ui::Text> controlsHintText;  // may be missing: the keys of the sides that use them
  // May be missing: why a side's confirmation was refused (p1LockedLine).
  engine::Ref<ui::Text> p1LockedText, p2LockedText;
  // Each side's move list: a panel with a title and one line per move.
  static constexpr int kMoveRows = 10;
  struct MoveListView {
    engine::Ref<ui::Panel> panel;
    engine::Ref<ui::Text> title;
    std::array<engine::Ref<ui::Text>, kMoveRows> rows;
  };
  MoveListView p1MoveList, p2MoveList;
  engine::Ref<ui::Button> p1MoveListButton, p2MoveListButton;
  engine::Ref<ui::Button> p1MoveListBackButton, p2MoveListBackButton;
  // A fighter's moves as the fight runs them, one line each, with or without
  // its weapon's. Unset: there is no move list to show.
  std::function<std::vector<std::string>(const framework::FighterDefinition&, bool withWeapon)> moveListOf;
  // Where the fighter buttons are made, one per offered fighter, named CharacterButton0 ….
  engine::Ref<engine::Transform> characterButtons;
  // Where each side's model stands (three-dimensional display mode).
  engine::Ref<engine::Transform> p1ModelAnchor, p2ModelAnchor;
  engine::Ref<engine::GameObject> background;  // may be missing

  SelectionDisplayMode displayMode = SelectionDisplayMode::Portraits;
  int defaultCharacterPlayer1 = 0;
  int defaultCharacterPlayer2 = 1;
  framework::AudioClipPtr onLoadSound, music;  // may be missing
  double delayBeforePlayingLoadSound = 0.1;
  double delayBeforePlayingMusic = 0.1;
  glm::vec4 p1CursorColor{0.95f, 0.30f, 0.22f, 1};
  glm::vec4 p2CursorColor{0.25f, 0.58f, 1.00f, 1};

  void OnShow() override;
  void DoFixedUpdate() override;

  void OnCharacterSelectionAllowed(int characterIndex, int player) override;
  void OnCostumeSelectionAllowed(int costumeIndex, int player) override;
  void OnWeaponSelectionAllowed(int weaponIndex, int player) override;
  void OnReadySelectionAllowed(int isReadyIndex, int player) override;
  void SetHoverIndex(int player, int characterIndex) override;
  void TrySetReady(int isReadyIndex, int player) override;

  // The move list of the fighter under the side's cursor (with its weapon's
  // moves once the side has chosen that fighter and taken it).
  void ShowMoveList(int player);
  void CloseMoveList(int player);
  bool MoveListShown(int player) const;

  // The model shown for a side (three-dimensional display mode).
  engine::GameObject* shownModel(int player) const { return (player == 1 ? p1Model_ : p2Model_).get(); }
  // The costume side 2 wears in the fight when both sides chose the same
  // fighter in the same costume (the fight tells the two apart by switching
  // side 2 to its other look); nothing when it is no mirror match.
  std::optional<std::string> MirrorMatchLook() const;
  void Inspect(engine::Inspector& in) const override;

 private:
  struct View {
    ui::Text* nameText;
    ui::Image* portrait;
    ui::Text* costumeNameText;
    ui::ControlGroup* costumeSelector;
    ui::Button* weaponToggle;
    engine::GameObject* weaponCheckMark;
    ui::Button* readyButton;
    ui::Button* cancelButton;
  };
  View view(int player) const;
  void BindControls();
  void MakeCharacterButtons();
  void ShowNicknames();
  void ShowHovered(int player);
  void ShowModel(int player, int index);
  void RefreshDisplay();
  void ShowCursors();
  void ShowWeapon(int player);
  void MoveCursor(int player, int step);
  void ToggleWeapon(int player);
  struct Presses {
    int cursor = 0;    // left -1, right +1
    int vertical = 0;  // up -1, down +1
    bool confirm = false, cancel = false, weapon = false, moves = false;
  };
  Presses ReadKeys(int keysOfSide) const;
  // The cursor, the costume and the weapon of a side from its keys.
  void MoveOrDress(int player, const Presses& keys);
  // One side's own keys driving that side, confirm and cancel included.
  void DriveSide(int player, const Presses& keys);
  // The move list's keys while the side's list is open (true), else whether it opened it.
  bool MoveListKeys(int player, const Presses& keys);
  bool TwoPlayersAtOneMachine() const;
  bool SideOpen(int player) const;  // has a fighter and is not ready

  engine::Ref<engine::GameObject> p1Model_, p2Model_;
};

}  // namespace selection
