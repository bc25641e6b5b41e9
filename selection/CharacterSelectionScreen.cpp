/*
 * Runs the choosing of fighters for two sides, from the request to the hand-over. The Try methods
 * take a request: a local game passes it straight to the matching rule, a network game sends it
 * through the session, and SelectOption routes an arriving value to the same rule. The rules
 * change the per-side fields, and once the needed sides are ready they copy the choice into the
 * framework and start a delayed leave. From then on the closing flag makes the rules ignore
 * further requests. OnShow has to fill the roster first, because the index limits are computed
 * from it.
 */
#include "selection/CharacterSelectionScreen.h"

#include <stdexcept>
#include <string>

#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/netcode/NetworkGame.h"

namespace selection {

using framework::FighterDefinitionPtr;
using framework::GameMode;
using framework::ScreenId;

// The result holds references, so writing to a local Side changes the screen's own fields. A
// number other than 1 gives side 2, which is why callers test ValidSide first.
CharacterSelectionScreen::Side CharacterSelectionScreen::side(int player) {
  if (player == 1) return {p1HoverIndex, p1UseWeapon, p1CostumeIndex, p1IsReady, player1Character, p1LockedLine};
  return {p2HoverIndex, p2UseWeapon, p2CostumeIndex, p2IsReady, player2Character, p2LockedLine};
}

std::string LockedLine(std::int64_t price) {
  return std::string(texts::kLockedPrefix) + std::to_string(price) + std::string(texts::kLockedSuffix);
}

bool CharacterSelectionScreen::IsNetworkGame() const { return framework::IsNetworkGame(scene()); }
int CharacterSelectionScreen::LocalPlayer() const { return framework::LocalPlayer(scene()); }
GameMode CharacterSelectionScreen::gameMode() const { return fightFramework().gameMode; }

// ---- Locks ----

bool CharacterSelectionScreen::LocksBind(int player) const {
  // In a network game the other side's purchases are unknown here, so the local side alone is
  // bound. Outside versus mode only side 1 is bound; in versus mode it depends on who plays the
  // sides.
  if (!ValidSide(player)) return false;
  if (IsNetworkGame()) return player == LocalPlayer();
  const auto& fw = fightFramework();
  if (fw.gameMode != GameMode::VersusMode) return player == 1;
  switch (fw.versusPlayers) {
    case framework::VersusPlayers::TwoPlayers: return true;
    case framework::VersusPlayers::AgainstComputer: return player == 1;
    case framework::VersusPlayers::ComputerAgainstComputer: return false;
  }
  return true;
}

// Asks in a fixed order and stops at the first price found: fighter, then costume, then weapon
// moves. A side with a locked fighter and a locked costume is therefore told the fighter's price.
std::optional<std::int64_t> CharacterSelectionScreen::LockedPrice(int player) const {
  // The empty function is tested first, since calling an unset std::function throws.
  if (!lockedPrice || !ValidSide(player) || !LocksBind(player)) return std::nullopt;
  const FighterDefinitionPtr& fighter = character(player);
  if (!fighter) return std::nullopt;
  if (auto price = lockedPrice(ShopItem::Character, *fighter)) return price;
  // Index -1 is the default costume and is not priced; 0 and up are the alternatives.
  if ((player == 1 ? p1CostumeIndex : p2CostumeIndex) >= 0)
    if (auto price = lockedPrice(ShopItem::Costume, *fighter)) return price;
  // The weapon flag survives a change of fighter, so it may be set for one that has no weapon.
  // Such a side is not asked to pay for weapon moves.
  if (fighter->weapon && (player == 1 ? p1UseWeapon : p2UseWeapon))
    if (auto price = lockedPrice(ShopItem::WeaponMoves, *fighter)) return price;
  return std::nullopt;
}

// Not a pure query: it rewrites the side's message in both outcomes and plays the cancel sound
// when it refuses. Pass 1 or 2, as side() does not check the number.
bool CharacterSelectionScreen::RefuseLocked(int player) {
  const std::optional<std::int64_t> price = LockedPrice(player);
  if (!price) {
    side(player).lockedLine.clear();  // bought since, or another choice
    return false;
  }
  side(player).lockedLine = LockedLine(*price);
  fightFramework().PlaySound(cancelSound);
  return true;
}

// ---- Showing and the option hook ----

void CharacterSelectionScreen::OnShow() {
  FrameworkScreen::OnShow();
  auto& fw = fightFramework();
  switch (fw.gameMode) {
    case GameMode::StoryMode: selectableCharacters = fw.config.storyModeCharacters; break;
    case GameMode::TrainingRoom: selectableCharacters = fw.config.trainingModeCharacters; break;
    // Network games, and modes without a roster of their own, share the versus roster.
    default: selectableCharacters = fw.config.versusModeCharacters; break;
  }
  // Removes the fighters an earlier selection left in the framework. Story mode relies on this,
  // because its hand-over sets side 2 only if that side has a fighter.
  fw.ClearPlayer(1);
  fw.ClearPlayer(2);
  // Needs the roster assigned above. With three fighters the cursors start at 0 and 2; with none
  // the maximum is -1, SetHoverIndex refuses both calls and the indexes stay as they were.
  SetHoverIndex(1, 0);
  SetHoverIndex(2, GetMaxCharacterIndex());
}

void CharacterSelectionScreen::SelectOption(int option, int player) {
  switch (option) {
    case requests::kReady:
    case -requests::kReady: OnReadySelectionAllowed(option, player); break;
    case requests::kNextCostume:
    case -requests::kNextCostume: OnCostumeSelectionAllowed(option, player); break;
    case requests::kWeapon:
    case -requests::kWeapon: OnWeaponSelectionAllowed(option, player); break;
    // Whatever is not one of the six codes counts as a roster index or a drop. The character rule
    // does the range check, so 81 with three fighters does nothing.
    default: OnCharacterSelectionAllowed(option, player); break;
  }
}

// ---- Requests ----

bool CharacterSelectionScreen::SendRequest(int player, int value) {
  auto* session = framework::FindNetcodeSession(scene());
  if (!session || !session->running()) {
    log().Warning("CharacterSelectionScreen: no netcode session carries the request " + std::to_string(value));
    return false;
  }
  // The cast keeps a value only within -128 to 127. The callers stay inside that: -1 to 79 for
  // fighters, and plus or minus 80, 90 and 100 for the codes.
  return session->RequestOption(player, static_cast<std::int8_t>(value));
}

void CharacterSelectionScreen::TrySelectCharacter(int characterIndex, int player) {
  if (!IsNetworkGame()) {
    OnCharacterSelectionAllowed(characterIndex, player);
    return;
  }
  // A device may ask for its own side only; requests for the other side are dropped without a
  // message.
  if (player != LocalPlayer()) return;
  // Every negative index means a drop; an index from 80 up would arrive as a
  // confirm, costume or weapon request (or wrap), so it never travels.
  if (characterIndex > requests::kLargestTravellingIndex) {
    log().Warning("CharacterSelectionScreen: roster entry " + std::to_string(characterIndex) +
                  " cannot be chosen in a network game");
    return;
  }
  // Negative indexes are folded into -1, because a raw -80 would arrive as a withdrawn
  // confirmation instead of a drop.
  SendRequest(player, characterIndex < 0 ? requests::kDrop : characterIndex);
}

void CharacterSelectionScreen::TrySelectCostume(int costumeIndex, int player) {
  if (!IsNetworkGame()) {
    OnCostumeSelectionAllowed(costumeIndex, player);
    return;
  }
  if (player != LocalPlayer()) return;
  // Only the two costume codes reach the costume rule on the other side.
  if (costumeIndex == 0) {
    log().Warning("CharacterSelectionScreen: a costume request of 0 cannot travel in a network game");
    return;
  }
  // Only the sign survives, which is enough: the costume rule moves one step whatever the size of
  // the value.
  SendRequest(player, costumeIndex > 0 ? requests::kNextCostume : -requests::kNextCostume);
}

void CharacterSelectionScreen::TrySelectWeapon(int weaponIndex, int player) {
  if (!IsNetworkGame()) {
    OnWeaponSelectionAllowed(weaponIndex, player);
    return;
  }
  if (player != LocalPlayer()) return;
  if (weaponIndex == 0) {
    // What the weapon rule says to it; sent, a 0 would choose the first fighter.
    log().Info(texts::kWrongValue);
    return;
  }
  SendRequest(player, weaponIndex > 0 ? requests::kWeapon : -requests::kWeapon);
}

// A value of 0 counts as a withdrawal here, just as in the ready rule.
void CharacterSelectionScreen::TrySetReady(int isReadyIndex, int player) {
  if (!IsNetworkGame()) {
    OnReadySelectionAllowed(isReadyIndex, player);
    return;
  }
  if (player != LocalPlayer()) return;
  // Only this device knows what its player owns: it refuses before asking.
  if (isReadyIndex > 0 && RefuseLocked(player)) return;
  SendRequest(player, isReadyIndex > 0 ? requests::kReady : -requests::kReady);
}

// This can also leave the screen: when neither side has a fighter, the character rule treats a
// drop as going back.
void CharacterSelectionScreen::TryDeselectCharacter(int player) { TrySelectCharacter(requests::kDrop, player); }
void CharacterSelectionScreen::TryDeselectWeapon(int player) { TrySelectWeapon(-requests::kWeapon, player); }

// In a local game the buttons move on to side 2 once side 1 is ready, and do nothing when both
// are.
void CharacterSelectionScreen::TrySelectCharacter(int characterIndex) {
  if (IsNetworkGame()) {
    TrySelectCharacter(characterIndex, LocalPlayer());
  } else if (!p1IsReady) {
    TrySelectCharacter(characterIndex, 1);
  } else if (!p2IsReady && gameMode() != GameMode::StoryMode) {
    TrySelectCharacter(characterIndex, 2);
  }
}

// Each local press takes the next open step: side 1 chooses, side 1 confirms, side 2 chooses, side
// 2 confirms. In a network game it only chooses the fighter under the local cursor; confirming
// goes through TrySetReady.
void CharacterSelectionScreen::TrySelectCharacter() {
  if (IsNetworkGame()) {
    const int local = LocalPlayer();
    if (local == 1)
      TrySelectCharacter(p1HoverIndex, 1);
    else if (local == 2)
      TrySelectCharacter(p2HoverIndex, 2);
    return;
  }
  const bool story = gameMode() == GameMode::StoryMode;
  if (!player1Character)
    TrySelectCharacter(p1HoverIndex, 1);
  else if (!p1IsReady)
    TrySetReady(requests::kReady, 1);
  else if (story)
    return;
  else if (!player2Character)
    TrySelectCharacter(p2HoverIndex, 2);
  else if (!p2IsReady)
    TrySetReady(requests::kReady, 2);
}

// Undoes the steps in reverse: side 2's fighter, side 1's confirmation, side 1's fighter. One more
// press finds no fighter on either side, so the last branch goes back a screen.
void CharacterSelectionScreen::TryDeselectCharacter() {
  if (IsNetworkGame())
    TrySelectCharacter(requests::kDrop, LocalPlayer());
  else if (player2Character && gameMode() != GameMode::StoryMode)
    TrySelectCharacter(requests::kDrop, 2);
  else if (p1IsReady)
    TrySetReady(-requests::kReady, 1);
  else
    TrySelectCharacter(requests::kDrop, 1);
}

// ---- Rules ----

void CharacterSelectionScreen::OnCharacterSelectionAllowed(int characterIndex, int player) {
  // During the leave delay the choice is already handed over, so a late request must not alter it.
  if (closing) return;
  auto& fw = fightFramework();
  if (characterIndex >= 0) {
    // This guards the roster access below; with an empty roster the maximum is -1 and even index 0
    // is refused.
    if (characterIndex > GetMaxCharacterIndex() || !ValidSide(player)) return;
    Side s = side(player);
    // A ready side withdraws first, except in a network game.
    if (s.isReady && !IsNetworkGame()) return;
    s.isReady = false;
    // A costume index belongs to the previous fighter's list and could lie beyond the new one's.
    // The weapon flag is kept on purpose of the rule, not reset here.
    s.costumeIndex = -1;
    s.lockedLine.clear();
    SetHoverIndex(player, characterIndex);
    const FighterDefinitionPtr fighter = selectableCharacters[static_cast<std::size_t>(characterIndex)];
    fw.PlaySound(selectSound);
    if (fighter) fw.PlaySound(fighter->selectionSound);
    // The index is recorded at once rather than at the hand-over, and dropping the fighter later
    // does not take it back.
    fw.SetCharacterIndex(player, characterIndex);
    SetPlayer(player, fighter);
    return;
  }
  // Tested before the side number, so with no fighter chosen a drop goes back whichever side it
  // names.
  if (!player1Character && !player2Character) {
    GoToPreviousScreen();
    return;
  }
  // Works for a ready side too, since SetPlayer also clears the ready flag.
  if (ValidSide(player) && character(player)) {
    fw.PlaySound(cancelSound);
    SetPlayer(player, nullptr);
  }
}

void CharacterSelectionScreen::OnCostumeSelectionAllowed(int costumeIndex, int player) {
  if (closing || !ValidSide(player)) return;
  Side s = side(player);
  if (s.isReady) return;
  const int step = costumeIndex > 0 ? 1 : costumeIndex < 0 ? -1 : 0;
  // The index is held between -1 and this value. With two costumes it is 1, so a step up from 1
  // gives 2 and is clamped to 1; without a fighter or costumes it is -1 and the index cannot leave
  // the default.
  const int last = GetMaxCostumeIndex(player);
  int next = s.costumeIndex + step;
  next = next < -1 ? -1 : next > last ? last : next;
  // The request value itself against the old index: with the screen's ±90
  // the cursor sound plays on every step, also when the clamp holds the index.
  if (costumeIndex != s.costumeIndex) fightFramework().PlaySound(moveCursorSound);
  s.costumeIndex = next;
  s.lockedLine.clear();
}

void CharacterSelectionScreen::OnWeaponSelectionAllowed(int weaponIndex, int player) {
  if (closing || !ValidSide(player)) return;
  Side s = side(player);
  if (s.isReady) return;
  // Cleared before the value is looked at, so a 0 removes the message as well.
  s.lockedLine.clear();
  auto& fw = fightFramework();
  if (weaponIndex > 0) {
    fw.PlaySound(selectSound);
    // A side may set its weapon flag before it has a fighter, hence the null test.
    if (s.character) fw.PlaySound(s.character->selectionSound);
    s.useWeapon = true;
  } else if (weaponIndex < 0) {
    fw.PlaySound(cancelSound);
    s.useWeapon = false;
  } else {
    log().Info(texts::kWrongValue);
  }
}

void CharacterSelectionScreen::OnReadySelectionAllowed(int isReadyIndex, int player) {
  if (closing) return;
  auto& fw = fightFramework();
  if (ValidSide(player)) {
    Side s = side(player);
    // A side with no fighter has nothing to confirm; a faulty or modified
    // peer may still send it. Nothing happens, so no fighter goes missing.
    if (isReadyIndex > 0 && !s.character) return;
    // What the player has not bought cannot be confirmed (in a network game
    // the requesting device has refused it already: the other cannot know).
    if (isReadyIndex > 0 && !s.isReady && !IsNetworkGame() && RefuseLocked(player)) return;
    // A withdrawal plays the cancel sound even when the side was not ready.
    if (isReadyIndex <= 0) {
      fw.PlaySound(cancelSound);
      s.isReady = false;
    } else {
      fw.PlaySound(selectSound);
      if (s.character) fw.PlaySound(s.character->selectionSound);
      s.isReady = true;
    }
  }
  // Checked after each request that gets this far. Story mode needs side 1 alone; elsewhere both
  // flags must be set, whichever side confirmed last.
  if (p1IsReady && (p2IsReady || gameMode() == GameMode::StoryMode)) {
    fw.SetPlayer(1, player1Character);
    fw.SetUseWeapon(1, p1UseWeapon);
    fw.SetCostumeIndex(1, p1CostumeIndex);
    if (player2Character) {
      fw.SetPlayer(2, player2Character);
      fw.SetUseWeapon(2, p2UseWeapon);
      fw.SetCostumeIndex(2, p2CostumeIndex);
    }
    GoToNextScreen();
  }
}

// ---- Other operations ----

void CharacterSelectionScreen::SetHoverIndex(int player, int characterIndex) {
  // A value out of range is ignored, not clamped, so the cursor stays where it was.
  if (characterIndex < 0 || closing || characterIndex > GetMaxCharacterIndex()) return;
  if (ValidSide(player)) side(player).hoverIndex = characterIndex;
}

int CharacterSelectionScreen::GetHoverIndex(int player) const {
  if (player == 1) return p1HoverIndex;
  if (player == 2) return p2HoverIndex;
  throw std::out_of_range("player");
}

// Passing null drops the fighter. Costume, ready flag and message are reset because they described
// the old choice; the weapon flag is left alone.
void CharacterSelectionScreen::SetPlayer(int player, FighterDefinitionPtr info) {
  if (!ValidSide(player)) return;
  Side s = side(player);
  s.costumeIndex = -1;
  s.character = std::move(info);
  s.isReady = false;
  s.lockedLine.clear();
}

int CharacterSelectionScreen::GetMaxCharacterIndex() const { return static_cast<int>(selectableCharacters.size()) - 1; }

// The -1 for no fighter or no costumes equals the default costume's index, so the costume rule's
// clamp needs no special case.
int CharacterSelectionScreen::GetMaxCostumeIndex(int player) const {
  if (!ValidSide(player) || !character(player)) return -1;
  return static_cast<int>(character(player)->alternativeCostumes.size()) - 1;
}

// ---- Leaving ----

void CharacterSelectionScreen::LeaveAfterDelay(void (CharacterSelectionScreen::*target)()) {
  // The delayed action holds a Ref instead of the raw pointer and tests it when it runs, so
  // nothing is called if the screen can no longer be reached.
  const engine::Ref<CharacterSelectionScreen> self(*this);
  // On the synchronized clock, so that both peers of a network game leave in the same frame.
  fightFramework().DelaySynchronizedAction(
      [self, target] {
        if (auto* s = self.get()) (s->*target)();
      },
      framework::Fix64::FromDouble(kLeaveDelaySeconds));
}

void CharacterSelectionScreen::GoToPreviousScreen() {
  // Set before the delay starts, so a second request cannot schedule another leave.
  closing = true;
  // In a network game this runs in a lockstep frame on both devices: both
  // leave, and whichever gets there first leaving the match is no lost connection.
  if (auto* session = framework::FindNetcodeSession(scene()); session && session->running()) session->AgreeToLeave();
  const auto& fw = fightFramework();
  if (fw.gameMode == GameMode::VersusMode && fw.config.versusModeScreenConfigured)
    LeaveAfterDelay(&CharacterSelectionScreen::GoToVersusModeScreen);
  else
    LeaveAfterDelay(&CharacterSelectionScreen::GoToMainMenuScreen);
}

// The ready rule calls this after copying both choices to the framework, as the next screen is
// shown without any further hand-over from here.
void CharacterSelectionScreen::GoToNextScreen() {
  closing = true;
  if (gameMode() == GameMode::StoryMode)
    LeaveAfterDelay(&CharacterSelectionScreen::StartStoryMode);
  else
    LeaveAfterDelay(&CharacterSelectionScreen::GoToStageSelectionScreen);
}

void CharacterSelectionScreen::GoToMainMenuScreen() {
  closing = true;
  fightFramework().ShowScreen(ScreenId::MainMenu);
}
void CharacterSelectionScreen::GoToNetworkGameScreen() {
  closing = true;
  fightFramework().ShowScreen(ScreenId::NetworkGame);
}
void CharacterSelectionScreen::GoToStageSelectionScreen() {
  closing = true;
  fightFramework().ShowScreen(ScreenId::StageSelection);
}
void CharacterSelectionScreen::GoToVersusModeScreen() {
  closing = true;
  fightFramework().ShowScreen(ScreenId::VersusMode);
}
void CharacterSelectionScreen::StartStoryMode() {
  closing = true;
  fightFramework().ShowScreen(ScreenId::StoryModeIntro);
}

// ---- Automation ----

std::uint32_t CharacterSelectionScreen::StateChecksum() const {
  // FNV-1a with its 32-bit start value and prime. The result depends on order, so both peers must
  // mix the same fields in the same sequence.
  std::uint32_t h = 2166136261u;
  auto mix = [&h](std::int64_t v) {
    for (int i = 0; i < 8; ++i) {
      // Takes the eight bytes from the lowest up by shifting, so the memory layout of the integer
      // does not matter. A -1 is mixed as eight bytes of 255.
      h ^= static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
      h *= 16777619u;
    }
  };
  auto mixText = [&mix](const std::string& s) {
    // The length goes first so that neighbouring texts cannot run together: "AB" and "C" differ
    // from "A" and "BC".
    mix(static_cast<std::int64_t>(s.size()));
    for (char c : s) mix(c);
  };
  mix(p1UseWeapon);
  mix(p2UseWeapon);
  mix(p1CostumeIndex);
  mix(p2CostumeIndex);
  mix(p1IsReady);
  mix(p2IsReady);
  mix(closing);
  // Names stand in for the fighters because pointer values differ between two processes.
  mixText(framework::DisplayName(player1Character));
  mixText(framework::DisplayName(player2Character));
  mix(static_cast<std::int64_t>(selectableCharacters.size()));
  return h;
}

// The messages and hover indexes appear here although the checksum leaves them out, since they may
// differ between peers.
void CharacterSelectionScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("p1HoverIndex", p1HoverIndex);
  in("p2HoverIndex", p2HoverIndex);
  in("p1UseWeapon", p1UseWeapon);
  in("p2UseWeapon", p2UseWeapon);
  in("p1CostumeIndex", p1CostumeIndex);
  in("p2CostumeIndex", p2CostumeIndex);
  in("p1IsReady", p1IsReady);
  in("p2IsReady", p2IsReady);
  in("closing", closing);
  in("p1LockedLine", p1LockedLine);
  in("p2LockedLine", p2LockedLine);
  in("player1Character", player1Character);
  in("player2Character", player2Character);
  in("selectableCharacters", selectableCharacters);
}

}  // namespace selection
