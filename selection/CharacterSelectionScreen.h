#pragma once
// The fighter-selection screen: per side the fighter under the cursor, the
// chosen fighter, costume and weapon flag and whether the side is ready. Every
// change goes through one of four rules (character, costume, weapon, ready).
// In a local game a request runs its rule at once; in a network game it is
// handed to NetcodeSession as one signed 8-bit value and runs on both peers in
// the same frame, through the option hook.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/FighterDefinition.h"
#include "framework/FrameworkScreen.h"
#include "framework/Types.h"
#include "framework/netcode/NetcodeSession.h"

namespace selection {

// The screen's own texts.
namespace texts {
inline constexpr std::string_view kWrongValue = "Wrong Value";
inline constexpr std::string_view kDefaultCostume = "Default";
inline constexpr std::string_view kUnknownFighter = "???";
inline constexpr std::string_view kMirrorMatch = "Mirror match: P2 wears ";
inline constexpr std::string_view kOtherColours = "other colours";
inline constexpr std::string_view kSide1Keys =
    "Left Right choose, Up Down costume, Z confirm, X back, C weapon, V moves";
inline constexpr std::string_view kSide2Keys = "J L choose, I K costume, A confirm, S back, D weapon, F moves";
// Said when a side confirms something the player has not bought; the price follows.
inline constexpr std::string_view kLockedPrefix = "Locked: buy it in the shop for ";
inline constexpr std::string_view kLockedSuffix = " coins";
}  // namespace texts

// Request values: 0 and up choose a roster entry, -1 drops or goes back.
namespace requests {
inline constexpr int kDrop = -1;
inline constexpr int kReady = 80;
inline constexpr int kNextCostume = 90;
inline constexpr int kWeapon = 100;
// The largest roster index that travels as its own request through the session.
inline constexpr int kLargestTravellingIndex = kReady - 1;
}  // namespace requests

// What the shop sells of a fighter: its other costumes, its weapon's moves, the fighter itself.
enum class ShopItem { Costume = 0, WeaponMoves = 1, Character = 2 };

// "Locked: buy it in the shop for 150 coins".
std::string LockedLine(std::int64_t price);

class CharacterSelectionScreen : public framework::FrameworkScreen, public framework::StateChecksumSource {
 public:
  static constexpr double kLeaveDelaySeconds = 0.8;

  framework::AudioClipPtr moveCursorSound;
  framework::AudioClipPtr selectSound;
  framework::AudioClipPtr cancelSound;
  std::int32_t p1HoverIndex = 0, p2HoverIndex = 0;
  bool p1UseWeapon = false, p2UseWeapon = false;
  std::int32_t p1CostumeIndex = -1, p2CostumeIndex = -1;
  bool p1IsReady = false, p2IsReady = false;
  bool closing = false;
  framework::FighterDefinitionPtr player1Character, player2Character;
  std::vector<framework::FighterDefinitionPtr> selectableCharacters;
  // The price of an item of a fighter the player has not bought; none for
  // what is free or owned. Unset, nothing is locked.
  std::function<std::optional<std::int64_t>(ShopItem, const framework::FighterDefinition&)> lockedPrice;
  // Why a side's last confirmation was refused (a locked item); empty once the side changes its choice.
  std::string p1LockedLine, p2LockedLine;

  // FrameworkScreen hooks: the shown hook and the option hook.
  void OnShow() override;
  void SelectOption(int option, int player) override;

  // Throws std::out_of_range for a side other than 1 or 2.
  virtual int GetHoverIndex(int player) const;
  virtual void GoToPreviousScreen();
  virtual void OnCharacterSelectionAllowed(int characterIndex, int player);
  virtual void OnCostumeSelectionAllowed(int costumeIndex, int player);
  virtual void OnWeaponSelectionAllowed(int weaponIndex, int player);
  virtual void OnReadySelectionAllowed(int isReadyIndex, int player);
  virtual void SetHoverIndex(int player, int characterIndex);
  virtual void TrySelectCharacter(int characterIndex, int player);
  virtual void TrySelectWeapon(int weaponIndex, int player);
  virtual void TrySelectCostume(int costumeIndex, int player);
  virtual void TrySetReady(int isReadyIndex, int player);
  virtual void SetPlayer(int player, framework::FighterDefinitionPtr info);
  virtual int GetMaxCharacterIndex() const;
  virtual int GetMaxCostumeIndex(int player) const;
  virtual void GoToNextScreen();

  // The fighter buttons' form: for the local side in a network game, else
  // for the first side that is not ready (side 1 only in story mode).
  void TrySelectCharacter(int characterIndex);
  // The confirm action when one controller drives both sides.
  void TrySelectCharacter();
  void TryDeselectCharacter(int player);
  // The cancel action when one controller drives both sides.
  void TryDeselectCharacter();
  void TryDeselectWeapon(int player);

  void GoToMainMenuScreen();
  void GoToNetworkGameScreen();
  void GoToStageSelectionScreen();
  void GoToVersusModeScreen();
  void StartStoryMode();

  // Whether the player's purchases bind this side: the sides a player of
  // this device plays (the computer may fight as anyone, also when watched).
  bool LocksBind(int player) const;
  // The price of the first locked item of what the side would confirm
  // (the fighter, its costume, its weapon moves); none when it may.
  std::optional<std::int64_t> LockedPrice(int player) const;

  bool IsNetworkGame() const;
  int LocalPlayer() const;  // 0 when there is no network game
  framework::GameMode gameMode() const;

  // What both peers must agree on (the hover indexes are each peer's own).
  std::uint32_t StateChecksum() const override;
  void Inspect(engine::Inspector& in) const override;

 protected:
  // Per-side fields by side number (1 or 2; callers check).
  struct Side {
    std::int32_t& hoverIndex;
    bool& useWeapon;
    std::int32_t& costumeIndex;
    bool& isReady;
    framework::FighterDefinitionPtr& character;
    std::string& lockedLine;
  };
  Side side(int player);
  const framework::FighterDefinitionPtr& character(int player) const {
    return player == 1 ? player1Character : player2Character;
  }
  static bool ValidSide(int player) { return player == 1 || player == 2; }

 private:
  // Hands a request to the session; false when it was refused.
  bool SendRequest(int player, int value);
  // Refuses a confirmation of a locked item, saying why; false when the side may confirm.
  bool RefuseLocked(int player);
  void LeaveAfterDelay(void (CharacterSelectionScreen::*target)());
};

}  // namespace selection
