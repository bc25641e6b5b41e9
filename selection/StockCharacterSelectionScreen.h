#pragma once
// The selection screen the game uses: per side a name text, a portrait, a
// costume name text, a costume selector with previous and next buttons, a
// weapon toggle with its check mark, ready and cancel buttons and a nickname
// text; one button per offered fighter; a default fighter per side; the
// fighters shown as portraits or as models built in the chosen costume.
#include <string>
#include <vector>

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

  void OnShow() override;
  void DoFixedUpdate() override;

  void OnCharacterSelectionAllowed(int characterIndex, int player) override;
  void OnCostumeSelectionAllowed(int costumeIndex, int player) override;
  void OnWeaponSelectionAllowed(int weaponIndex, int player) override;
  void OnReadySelectionAllowed(int isReadyIndex, int player) override;
  void SetHoverIndex(int player, int characterIndex) override;

  // The model shown for a side (three-dimensional display mode).
  engine::GameObject* shownModel(int player) const { return (player == 1 ? p1Model_ : p2Model_).get(); }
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
  void MoveCursor(int player, int step);
  void ToggleWeapon(int player);

  engine::Ref<engine::GameObject> p1Model_, p2Model_;
};

}  // namespace selection
