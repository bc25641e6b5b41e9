#pragma once
// The leaderboard: a screen of the framework's flow listing the players of the
// records service with rank, name, wins and losses, and the local player's own
// line apart.
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/Template.h"
#include "framework/FrameworkScreen.h"
#include "framework/Types.h"
#include "records/GetSetData.h"
#include "ui/UI.h"

namespace records {

// One line of the list.
class UserData : public engine::Component {
 public:
  engine::Ref<ui::Text> rankText;
  engine::Ref<ui::Text> playerText;
  engine::Ref<ui::Text> winsText;
  engine::Ref<ui::Text> lossesText;
  // May be missing: what shows that a line is the local player's.
  engine::Ref<engine::GameObject> ownMark;
  glm::vec4 ownColor{1.0f, 0.84f, 0.25f, 1};

  const std::string& Rank() const { return Rank_; }
  const std::string& Player() const { return Player_; }
  const std::string& Wins() const { return Wins_; }
  const std::string& Losses() const { return Losses_; }

  void Init(std::string rank, std::string player, std::string wins, std::string losses);
  // Marks the line as the local player's: its mark shown, its texts in ownColor.
  void MarkAsOwn();
  bool isOwn() const { return isOwn_; }
  void Inspect(engine::Inspector& in) const override;

 private:
  std::string Rank_, Player_, Wins_, Losses_;
  bool isOwn_ = false;
};

class LeaderboardScreen : public framework::FrameworkScreen {
 public:
  // Asks the screen flow for the main menu; bound to a control of the template.
  virtual void GoToMainMenuScreen();
};

class DefaultLeaderboardScreen : public LeaderboardScreen {
 public:
  // Set on the screen's template.
  framework::AudioClipPtr selectSound;
  framework::AudioClipPtr cancelSound;
  framework::AudioClipPtr moveCursorSound;
  framework::AudioClipPtr onLoadSound;   // may be absent
  framework::AudioClipPtr music;         // may be absent
  engine::Ref<ui::Button> cancelButton;  // may be absent
  bool stopPreviousSoundEffectsOnLoad = false;
  float delayBeforePlayingMusic = 0.1f;
  engine::Template<UserData> userdataPrefab;
  engine::Ref<ui::LayoutGroup> contentAnchor;
  engine::Ref<UserData> localUserData;
  engine::Ref<engine::GameObject> info;
  bool visible = false;

  void OnShow() override;
  void OnHide() override;
  void DoFixedUpdate() override;

  const std::vector<engine::Ref<UserData>>& users() const { return users_; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  virtual void CancelAction();

 private:
  void OnReady(bool ready);
  void OnList(const RecordsReply& reply);
  void OnLocalName(const RecordsReply& reply);

  std::vector<engine::Ref<UserData>> users_;
};

}  // namespace records
