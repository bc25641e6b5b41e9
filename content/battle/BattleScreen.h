#pragma once
// The battle screen: the fight's battle display with both life bars, the
// fighters' names, in a network game the players' nicknames and the
// round-trip time, and the picture alerts.
#include <array>
#include <optional>
#include <string>

#include "engine/Ref.h"
#include "engine/Scene.h"
#include "framework/BattleDisplay.h"
#include "framework/FrameworkScreen.h"
#include "framework/fight/FightRound.h"
#include "framework/netcode/NetcodeSession.h"
#include "render/Render.h"
#include "ui/UI.h"

namespace framework {
class FighterController;
class MultiplayerBackend;
class NetcodeSession;
}  // namespace framework

namespace content {

// The rounds one side has won, as lit marks under its life bar.
class RoundMarks : public ui::Element {
 public:
  static constexpr int kMarks = 5;  // the most rounds a match can take to win
  std::array<engine::Ref<ui::Image>, kMarks> marks;
  glm::vec4 lit{1.0f, 0.84f, 0.25f, 1}, unlit{0.42f, 0.38f, 0.34f, 0.9f};
  int won = 0;
  // Shows `needed` marks (the rest hidden), the first `wonRounds` of them lit.
  void Show(int wonRounds, int needed);
  void Inspect(engine::Inspector& in) const override;

 private:
  int needed_ = -1;
};

// Shown while the fight runs (the fight's battle display lives on it). Side 1's
// label shows side 1's player: the creator of the match, whichever device shows it.
// It follows the running round as a spectator would: both life bars, the
// time, the round marks, the fighters' names and the picture alerts ("Round
// N", the fight's start, a combo of two hits or more, a counter hit, a parry,
// the knock-out or the time, a draw, a perfect round, the victory with the
// winner's name plate). A hit that a rollback takes back takes its alert with it.
// Nothing here feeds back into the fight.
class BattleScreen : public framework::FrameworkScreen {
 public:
  engine::Ref<framework::BattleDisplay> battleDisplay;
  engine::Ref<ui::Text> p1NicknameText, p2NicknameText, pingText;
  // A small corner line in a network fight: ping, frames of advantage, the
  // deepest rollback and bytes per second of the last second.
  engine::Ref<ui::Text> netFiguresText;
  // The filled part of each life bar, inside its background: side 1's drains
  // towards its left end, side 2's towards its right end.
  engine::Ref<ui::Image> p1LifeBar, p2LifeBar;
  // Behind each bar's fill, the life just lost, in a lighter colour: it
  // drains to the life left after trailDelaySeconds.
  engine::Ref<ui::Image> p1LifeTrail, p2LifeTrail;
  double trailDelaySeconds = 0.6;
  float trailDrainPerSecond = 0.6f;  // of a full bar
  // The fight's sounds, played as the fight's own counts change: a blow
  // landed (heavy or not), guarded or parried, a miss, the knock-out, the
  // round's calls, the time, the match's end.
  framework::AudioClipPtr hitSound = framework::MakeClip("Fight Hit"),
                          heavyHitSound = framework::MakeClip("Fight Heavy Hit"),
                          guardSound = framework::MakeClip("Fight Guard"),
                          parrySound = framework::MakeClip("Fight Parry"),
                          whiffSound = framework::MakeClip("Fight Whiff"),
                          knockOutSound = framework::MakeClip("Fight KO"),
                          roundSound = framework::MakeClip("Round Call"),
                          fightSound = framework::MakeClip("Fight Call"), timeUpSound = framework::MakeClip("Time Up"),
                          victorySound = framework::MakeClip("Victory"), drawSound = framework::MakeClip("Draw Round");
  float lifeBarWidth = 760;
  engine::Ref<ui::Text> p1FighterName, p2FighterName;
  // Shown while a network fight waits for the other player's inputs.
  engine::Ref<ui::Text> waitingText;
  // The alert pictures: the middle one and one beside each side's life bar.
  engine::Ref<ui::Image> mainAlert, p1Alert, p2Alert;
  // The time left at the top centre, in whole seconds ("--" for a round without a limit).
  engine::Ref<ui::Text> timerText;
  engine::Ref<RoundMarks> p1RoundMarks, p2RoundMarks;
  double alertSeconds = 1.6;  // how long the fight's start and a combo stay up

  // The pause menu: in a local fight Escape (or a controller's start) stops
  // the fight under it; online the fight runs on under the menu, which then
  // offers the move list and leaving the match.
  engine::Ref<ui::Panel> pauseMenu, confirmPanel, matchResult, moveList;
  engine::Ref<ui::Button> quitButton, resumeButton, moveListButton, restartButton, mainMenuButton, leaveButton;
  engine::Ref<ui::Button> rematchButton, characterSelectButton, resultMainMenuButton;
  // The result: who won and the rounds each side won.
  engine::Ref<ui::Text> winnerText, roundsText;
  // Online: whether the other player is asked, and the time left to choose.
  engine::Ref<ui::Text> rematchText;
  static constexpr const char* kNoRematchText = "The other player did not want a rematch";
  double declinedSeconds = 3;  // the line stays this long before both go back to the lobby
  // One line per move of the fighter shown, from the moves the fight runs.
  static constexpr int kMoveRows = 10;
  std::array<engine::Ref<ui::Text>, kMoveRows> moveRows;
  engine::Ref<ui::Text> moveListTitle;
  double resultDelaySeconds = 3.5;  // from the end of the match to its result

  // Back to the main menu; in a network game that leaves the match.
  void Quit();
  void Pause();
  void Resume();
  void AskMainMenu();
  void RestartRound();
  // The move list of a side's fighter (the other side's on a second press).
  void ShowMoveList();
  void CloseMoveList();
  // The same fighters, costumes, weapons, stage and rules again, as a new match (and a new replay).
  void Rematch();
  void ToCharacterSelection();
  bool paused() const { return pausedHere_; }
  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;
  void DoFixedUpdate() override;

 private:
  void FollowRound();
  // `valueOnRight`: the value reads after the picture ("ROUND 2"), just beside it.
  void ShowAlertPicture(int area, const render::PicturePtr& picture, const std::string& value, double until,
                        bool valueOnRight = false);
  void HideAlertPicture(int area);
  void FollowRoundState(const framework::FightRound& round, const framework::FightRound::Confirmed& confirmed,
                        double now);
  bool InNetworkGame() const;
  void ShowResult(const framework::FightRound& round);
  void CloseMenus();
  void FollowMenuKeys();
  void FollowRematch(const framework::FightRound& round, double now);
  void FollowLifeBars(const framework::FighterController* const (&fighters)[2], double now);
  void Play(const framework::AudioClipPtr& clip);
  // The middle alert to show once the current one's time is up.
  void QueueMainAlert(const render::PicturePtr& picture, const std::string& value, double seconds);

  struct SideWatch {
    int hitsSeen = -1;           // the hits this side's fighter had taken, as last seen
    int confirmedHitsSeen = -1;  // the same in the fight's confirmed frames, which the alerts follow
    int whiffsSeen = -1;
    double alertUntil = 0;
    float trail = 1;  // the trail's share of the bar
    double trailHoldUntil = 0;
  };
  engine::Ref<framework::FightRound> round_;
  engine::Ref<framework::MultiplayerBackend> backend_;
  engine::Ref<framework::NetcodeSession> session_;
  std::optional<framework::NetcodeSession::LinkFigures> shownFigures_;
  int lookups_ = 0;
  SideWatch watch_[2];
  int shownRound_ = 0;
  int shownConfirmedRound_ = 0;
  int shownState_ = -1;
  double mainUntil_ = 0;  // 0: the middle alert stays until the next one
  struct QueuedAlert {
    render::PicturePtr picture;
    std::string value;
    double seconds = 0;  // 0: stays until the next one
  };
  std::array<QueuedAlert, 3> queued_{};
  std::size_t queuedCount_ = 0;
  int shownSeconds_ = -2;
  bool pausedHere_ = false;
  int shownMatches_ = 0;
  double declinedSince_ = -1;
  int menuCursor_ = 0;
  bool firstMenuKeys_ = true;
  int moveListSide_ = 1;
  double overSince_ = -1;  // when the match was seen over
};

// "Ping: N ms".
std::string PingText(int roundTripMs);

// Builds the battle screen with its layout on the 1920 x 1080 reference screen.
framework::FrameworkScreen& BuildBattleScreen(engine::Scene& scene);

}  // namespace content
