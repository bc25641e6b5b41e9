/*
 * Fills the leaderboard through a chain of replies: OnShow waits for the records client, OnReady
 * asks for the list, OnList builds a line for each parsed entry and asks for the local player's
 * name, and OnLocalName looks that name up among the lines. Each step starts the next, so where
 * the chain stops early, the rest of the screen stays as the template set it. users_ carries the
 * built lines from the list step to the name step.
 */
#include "records/LeaderboardScreen.h"

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "records/LeaderboardLines.h"
#include "records/RecordsTexts.h"

namespace records {

void UserData::Init(std::string rank, std::string player, std::string wins, std::string losses) {
  Rank_ = std::move(rank);
  Player_ = std::move(player);
  Wins_ = std::move(wins);
  Losses_ = std::move(losses);
  rankText->text = Rank_;
  playerText->text = Player_;
  winsText->text = Wins_;
  lossesText->text = Losses_;
}

void UserData::MarkAsOwn() {
  isOwn_ = true;
  for (const auto* text : {&rankText, &playerText, &winsText, &lossesText})
    if (ui::Text* t = text->get()) t->color = ownColor;
  if (engine::GameObject* mark = ownMark.get()) mark->SetActive(true);
}

void UserData::Inspect(engine::Inspector& in) const {
  in("Rank", Rank_);
  in("Player", Player_);
  in("Wins", Wins_);
  in("Losses", Losses_);
  in("isOwn", isOwn_);
}

void LeaderboardScreen::GoToMainMenuScreen() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

void DefaultLeaderboardScreen::OnShow() {
  LeaderboardScreen::OnShow();
  visible = true;
  framework::FightFramework& flow = fightFramework();
  if (music) {
    // The action holds the flow and its own copy of the clip, not the screen, which may be gone
    // when the delay ends.
    flow.DelayLocalAction([&flow, clip = music] { flow.PlayMusic(clip); }, delayBeforePlayingMusic);
  }
  if (stopPreviousSoundEffectsOnLoad) flow.StopSounds();
  if (onLoadSound) {
    flow.DelayLocalAction([&flow, clip = onLoadSound] { flow.PlaySound(clip); }, delayBeforePlayingMusic);
  }
  // The menu navigation's cursor starts on the first selectable control.

  GetSetData* records = GetSetData::Instance.get();
  if (!records) {
    log().Error("the leaderboard has no records client in this scene");
    return;
  }
  StartTask(records->ReadyToUse([this](bool ready) { OnReady(ready); }));
}

void DefaultLeaderboardScreen::OnReady(bool ready) {
  if (!ready) {
    log().Info(texts::kLeaderboardNotReady);
    return;
  }
  // Looked up anew in each step, as the client may be gone by the time a reply arrives.
  GetSetData* records = GetSetData::Instance.get();
  if (!records) return;
  StartTask(records->getLeaderboard(std::string(texts::kUsers), [this](const RecordsReply& reply) { OnList(reply); }));
}

void DefaultLeaderboardScreen::OnList(const RecordsReply& reply) {
  // An empty list has nobody to look for. A failed query's error text is not
  // a list either: it shows no line, but like a malformed reply it still
  // leads to the read of the local player's name.
  if (!reply.failed && reply.text.empty()) return;
  if (!reply.failed) {
    for (LeaderboardLine& line : ParseLeaderboard(reply.text)) {
      UserData& made = scene().Instantiate(userdataPrefab, &contentAnchor->transform());
      // The parsed lines are temporary, so their strings can be moved into the component.
      made.Init(std::move(line.rank), std::move(line.player), std::move(line.wins), std::move(line.losses));
      users_.push_back(made);
    }
  }
  GetSetData* records = GetSetData::Instance.get();
  if (!records) return;
  StartTask(records->getRowData(std::string(texts::kUsers), std::string(texts::kName), std::string(texts::kId),
                                records->ID(), [this](const RecordsReply& name) { OnLocalName(name); }));
}

void DefaultLeaderboardScreen::OnLocalName(const RecordsReply& reply) {
  if (reply.failed) return;
  for (const auto& line : users_) {
    UserData* user = line.get();
    // The match is exact, letter case included, and the first one ends the search: with lines Ann,
    // Bob, Bob and the name Bob, the line of rank 2 is taken. A line destroyed meanwhile is passed
    // over.
    if (!user || user->Player() != reply.text) continue;
    // The player finds their line in the list, as well as apart above it.
    user->MarkAsOwn();
    localUserData->Init(user->Rank(), user->Player(), user->Wins(), user->Losses());
    localUserData->MarkAsOwn();
    // Hidden only once a line is found, so it stays for a player who is not in the list.
    info->SetActive(false);
    return;
  }
}

void DefaultLeaderboardScreen::OnHide() {
  LeaderboardScreen::OnHide();
  visible = false;
}

void DefaultLeaderboardScreen::DoFixedUpdate() {
  LeaderboardScreen::DoFixedUpdate();
  DefaultNavigationSystem(moveCursorSound, selectSound, cancelSound, [this] { CancelAction(); });
}

// Raises the button's own click, so cancelling by key runs whatever is bound to the button;
// without a button it does nothing.
void DefaultLeaderboardScreen::CancelAction() {
  if (ui::Button* button = cancelButton.get()) button->onClick.Raise();
}

void DefaultLeaderboardScreen::Inspect(engine::Inspector& in) const {
  in("visible", visible);
  in("lines", users_.size());
  in("delayBeforePlayingMusic", delayBeforePlayingMusic);
  in("stopPreviousSoundEffectsOnLoad", stopPreviousSoundEffectsOnLoad);
}

}  // namespace records
