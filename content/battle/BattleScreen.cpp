#include "content/battle/BattleScreen.h"

#include <algorithm>

#include "content/UiElements.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "extras/BattleAlertDisplay.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/fight/MoveSet.h"
#include "framework/netcode/NetworkGame.h"
#include "realtime/RealtimeClient.h"

namespace content {

namespace {

using engine::GameObject;
using engine::Scene;
using engine::Transform;

ui::Image& AddImage(Scene& s, const std::string& name, Transform& parent, glm::vec2 at, glm::vec2 size,
                    glm::vec4 color) {
  auto& image = s.CreateObject(name, &parent).AddComponent<ui::Image>();
  image.position = at;
  image.size = size;
  image.color = color;
  return image;
}

// One alert area of the battle display: the alert picture in its middle (hidden
// until an alert shows it) and a row of value images on each side of it.
ui::Image& AddAlertArea(Scene& s, const std::string& name, Transform& parent, glm::vec2 at, glm::vec2 size,
                        float leftRowX, framework::BattleDisplay::Row& leftRow,
                        framework::BattleDisplay::Row& rightRow) {
  GameObject& area = s.CreateObject(name, &parent);
  auto& element = area.AddComponent<ui::Element>();
  element.position = at;
  element.size = size;
  auto& picture = AddImage(s, name + "Picture", area.transform(), {0, 0}, {0, 0}, {1, 1, 1, 1});
  picture.gameObject().SetActive(false);
  const float y = (size.y - 64) * 0.5f;  // digit pictures are 64 high
  for (int i = 0; i < 4; ++i) {
    const float dx = 52.0f * static_cast<float>(i);
    leftRow.push_back(AddImage(s, name + "Left" + std::to_string(i), area.transform(), {leftRowX + dx, y}, {0, 0}, {}));
    rightRow.push_back(
        AddImage(s, name + "Right" + std::to_string(i), area.transform(), {size.x + 20 + dx, y}, {0, 0}, {}));
  }
  return picture;
}

ui::Panel& AddPanel(Scene& s, const std::string& name, Transform& parent, glm::vec2 at, glm::vec2 size) {
  auto& panel = s.CreateObject(name, &parent).AddComponent<ui::Panel>();
  panel.position = at;
  panel.size = size;
  panel.backdrop = {0.04f, 0.04f, 0.07f, 0.88f};
  panel.Hide();
  return panel;
}

template <class F>
ui::Button& MenuButton(Scene& s, const std::string& name, ui::Panel& panel, const std::string& label, float y,
                       const engine::Ref<BattleScreen>& self, F action) {
  const glm::vec2 size{460, 68};
  return AddButton(
      s, name, panel.transform(), label, {(panel.size.x - size.x) * 0.5f, y},
      [self, action] {
        if (BattleScreen* screen = self.get()) action(*screen);
      },
      size);
}

// The pause menu, its "Are you sure?", the match's result and the move list,
// each hidden until shown.
void BuildMenus(Scene& s, Transform& root, BattleScreen& screen, const engine::Ref<BattleScreen>& self) {
  auto& pause = AddPanel(s, "PauseMenu", root, {660, 200}, {600, 620});
  AddText(s, "title", pause.transform(), "Paused", {0, 530}, {600, 70}, 52);
  screen.resumeButton = MenuButton(s, "resumeButton", pause, "Resume", 430, self, [](BattleScreen& b) { b.Resume(); });
  screen.moveListButton =
      MenuButton(s, "moveListButton", pause, "Move list", 340, self, [](BattleScreen& b) { b.ShowMoveList(); });
  screen.restartButton =
      MenuButton(s, "restartButton", pause, "Restart round", 250, self, [](BattleScreen& b) { b.RestartRound(); });
  screen.mainMenuButton =
      MenuButton(s, "mainMenuButton", pause, "Main menu", 160, self, [](BattleScreen& b) { b.AskMainMenu(); });
  screen.leaveButton = MenuButton(s, "leaveButton", pause, "Leave match", 160, self, [](BattleScreen& b) { b.Quit(); });
  screen.pauseMenu = pause;

  auto& confirm = AddPanel(s, "confirmPanel", root, {660, 380}, {600, 300});
  AddText(s, "messageText", confirm.transform(), "Are you sure?", {0, 200}, {600, 60}, 44);
  MenuButton(s, "yesButton", confirm, "Yes, to the main menu", 110, self, [](BattleScreen& b) { b.Quit(); });
  MenuButton(s, "noButton", confirm, "No", 30, self, [](BattleScreen& b) {
    if (b.confirmPanel) b.confirmPanel->Hide();
    if (b.pauseMenu) b.pauseMenu->Show();
  });
  screen.confirmPanel = confirm;

  auto& result = AddPanel(s, "MatchResult", root, {560, 180}, {800, 640});
  screen.winnerText = AddText(s, "winnerText", result.transform(), "", {0, 540}, {800, 70}, 56);
  screen.roundsText = AddText(s, "roundsText", result.transform(), "", {0, 460}, {800, 60}, 40);
  screen.rematchText = AddText(s, "rematchText", result.transform(), "", {0, 50}, {800, 50}, 30);
  // The site's word on the match's replay, written by the records' upload when it answers.
  AddText(s, "siteResultText", result.transform(), "", {0, 408}, {800, 40}, 24);
  screen.rematchButton =
      MenuButton(s, "rematchButton", result, "Rematch", 330, self, [](BattleScreen& b) { b.Rematch(); });
  screen.characterSelectButton = MenuButton(s, "characterSelectButton", result, "Character select", 240, self,
                                            [](BattleScreen& b) { b.ToCharacterSelection(); });
  screen.resultMainMenuButton =
      MenuButton(s, "mainMenuButton", result, "Main menu", 150, self, [](BattleScreen& b) { b.Quit(); });
  screen.matchResult = result;

  auto& moves = AddPanel(s, "MoveList", root, {260, 120}, {1400, 860});
  screen.moveListTitle = AddText(s, "title", moves.transform(), "", {0, 780}, {1400, 64}, 44);
  for (int i = 0; i < BattleScreen::kMoveRows; ++i)
    screen.moveRows[static_cast<std::size_t>(i)] =
        AddText(s, "moveRow" + std::to_string(i), moves.transform(), "", {60, 700 - 58.f * static_cast<float>(i)},
                {1280, 50}, 30, ui::TextAlign::Left);
  AddButton(s, "otherFighterButton", moves.transform(), "Other fighter", {380, 40},
            [self] {
              if (BattleScreen* b = self.get()) b->ShowMoveList();
            },
            {300, 64});
  AddButton(s, "backButton", moves.transform(), "Back", {720, 40},
            [self] {
              if (BattleScreen* b = self.get()) b->CloseMoveList();
            },
            {300, 64});
  screen.moveList = moves;
}

// The fight's battle display: both life bars with the fighters' names above
// them, the players' nicknames and the round trip below them in a network
// game, and the picture alerts.
}  // namespace

framework::FrameworkScreen& BuildBattleScreen(Scene& s) {
  GameObject& root = s.CreateObject("Battle");
  auto& screen = root.AddComponent<BattleScreen>();
  auto& display = root.AddComponent<extras::BattleAlertDisplay>();
  screen.battleDisplay = display;
  const glm::vec4 barBack{0.10f, 0.08f, 0.08f, 0.85f}, barFill{0.95f, 0.78f, 0.12f, 1};
  const glm::vec4 barTrail{1.0f, 0.95f, 0.80f, 0.9f};
  auto& p1Back = AddImage(s, "p1LifeBack", root.transform(), {60, 980}, {screen.lifeBarWidth, 40}, barBack);
  // The trail first, so that the fill is drawn over it.
  screen.p1LifeTrail = AddImage(s, "p1LifeTrail", p1Back.transform(), {0, 0}, {screen.lifeBarWidth, 40}, barTrail);
  screen.p1LifeBar = AddImage(s, "p1LifeBar", p1Back.transform(), {0, 0}, {screen.lifeBarWidth, 40}, barFill);
  auto& p2Back = AddImage(s, "p2LifeBack", root.transform(), {1100, 980}, {screen.lifeBarWidth, 40}, barBack);
  screen.p2LifeTrail = AddImage(s, "p2LifeTrail", p2Back.transform(), {0, 0}, {screen.lifeBarWidth, 40}, barTrail);
  screen.p2LifeBar = AddImage(s, "p2LifeBar", p2Back.transform(), {0, 0}, {screen.lifeBarWidth, 40}, barFill);
  screen.p1FighterName =
      AddText(s, "p1FighterName", root.transform(), "", {60, 1026}, {600, 44}, 34, ui::TextAlign::Left);
  screen.p2FighterName =
      AddText(s, "p2FighterName", root.transform(), "", {1260, 1026}, {600, 44}, 34, ui::TextAlign::Right);
  screen.p1NicknameText =
      AddText(s, "p1NicknameText", root.transform(), "", {60, 936}, {600, 36}, 26, ui::TextAlign::Left);
  screen.p2NicknameText =
      AddText(s, "p2NicknameText", root.transform(), "", {1260, 936}, {600, 36}, 26, ui::TextAlign::Right);
  screen.pingText = AddText(s, "pingText", root.transform(), "", {835, 900}, {250, 36}, 24);
  screen.netFiguresText =
      AddText(s, "netFiguresText", root.transform(), "", {1420, 24}, {480, 30}, 20, ui::TextAlign::Right);
  screen.timerText = AddText(s, "timerText", root.transform(), "", {860, 950}, {200, 90}, 72);
  // Each side's won rounds under its life bar, towards the middle.
  for (int side : {1, 2}) {
    GameObject& o = s.CreateObject(side == 1 ? "p1RoundMarks" : "p2RoundMarks", &root.transform());
    auto& marks = o.AddComponent<RoundMarks>();
    marks.size = {RoundMarks::kMarks * 36.f, 28};
    marks.position = {side == 1 ? 820 - marks.size.x : 1100, 944};
    for (int i = 0; i < RoundMarks::kMarks; ++i) {
      // Side 1's first mark sits nearest the middle, side 2's too.
      const float x = side == 1 ? marks.size.x - 36.f * static_cast<float>(i + 1) + 6 : 36.f * static_cast<float>(i);
      marks.marks[static_cast<std::size_t>(i)] =
          AddImage(s, "mark" + std::to_string(i), o.transform(), {x, 0}, {28, 28}, marks.unlit);
    }
    (side == 1 ? screen.p1RoundMarks : screen.p2RoundMarks) = marks;
  }
  screen.waitingText =
      AddText(s, "waitingText", root.transform(), framework::NetcodeSession::kWaitingText, {560, 420}, {800, 60}, 40);
  screen.waitingText->gameObject().SetActive(false);
  screen.mainAlert = AddAlertArea(s, "mainAlert", root.transform(), {560, 560}, {800, 140}, -80, display.mainLeftRow,
                                  display.mainRightRow);
  screen.p1Alert =
      AddAlertArea(s, "p1Alert", root.transform(), {40, 780}, {620, 100}, 0, display.p1LeftRow, display.p1RightRow);
  screen.p2Alert =
      AddAlertArea(s, "p2Alert", root.transform(), {1260, 780}, {620, 100}, 0, display.p2LeftRow, display.p2RightRow);
  GameObject& quit = s.CreateObject("quitButton", &root.transform());
  auto& button = quit.AddComponent<ui::Button>();
  button.position = {880, 20};
  button.size = {160, 52};
  AddText(s, "label", quit.transform(), "Quit", {0, 0}, button.size, 28);
  const engine::Ref<BattleScreen> self(screen);
  button.onClick.Subscribe([self] {
    if (self) self->Quit();
  });
  screen.quitButton = button;
  BuildMenus(s, root.transform(), screen, self);
  return screen;
}

void RoundMarks::Show(int wonRounds, int needed) {
  needed = std::clamp(needed, 0, kMarks);
  wonRounds = std::clamp(wonRounds, 0, needed);
  if (wonRounds == won && needed == needed_) return;
  won = wonRounds;
  needed_ = needed;
  for (int i = 0; i < kMarks; ++i)
    if (ui::Image* mark = marks[static_cast<std::size_t>(i)].get()) {
      mark->gameObject().SetActive(i < needed);
      mark->color = i < wonRounds ? lit : unlit;
    }
}

void RoundMarks::Inspect(engine::Inspector& in) const {
  Element::Inspect(in);
  in("won", won);
}

std::string PingText(int roundTripMs) { return "Ping: " + std::to_string(roundTripMs) + " ms"; }

void BattleScreen::Update() {
  std::string p1, p2, ping;
  std::optional<framework::NetcodeSession::LinkFigures> figures;
  // Finding the backend searches the whole scene: a scene without one (a
  // local fight) looks again only every few seconds. A network game has its
  // backend before the fight starts, so the first look finds it.
  if (!backend_ && lookups_++ % 300 == 0) {
    if (auto* found = framework::ActiveBackend(scene())) backend_ = engine::Ref<framework::MultiplayerBackend>(*found);
    if (auto* found = framework::FindNetcodeSession(scene())) session_ = engine::Ref<framework::NetcodeSession>(*found);
  }
  if (auto* t = waitingText.get()) {
    const auto* session = session_.get();
    const bool waiting = session && session->running() && session->waitingForOtherPlayer();
    if (t->gameObject().activeSelf() != waiting) t->gameObject().SetActive(waiting);
    if (waiting && t->text != session->waitingText()) t->text = session->waitingText();
  }
  // Outside a network game the labels stay empty: there is no one to name.
  if (backend_ && framework::IsNetworkGame(scene())) {
    const int localSide = framework::LocalPlayer(scene());
    if (auto* backend = framework::ActiveBackend(scene())) {
      const std::string local = backend->Player().NickName();
      const auto others = backend->OtherPlayers();
      const std::string other = others.empty() ? std::string() : others.front().NickName();
      p1 = localSide == 2 ? other : local;
      p2 = localSide == 2 ? local : other;
    }
    if (const auto* client = engine().Service<realtime::RealtimeClient>()) ping = PingText(client->RoundTripTime());
    if (const auto* session = session_.get(); session && session->running()) figures = session->linkFigures();
  }
  if (auto* t = p1NicknameText.get()) t->text = p1;
  if (auto* t = p2NicknameText.get()) t->text = p2;
  if (auto* t = pingText.get()) t->text = ping;
  // The line is written again only when a figure changed (once a second at most).
  if (auto* t = netFiguresText.get(); t && figures != shownFigures_) {
    shownFigures_ = figures;
    t->text = figures ? framework::NetcodeSession::FiguresText(*figures) : std::string();
  }
  FollowRound();
  FollowMenuKeys();
}

void BattleScreen::FollowMenuKeys() {
  // The press that brought the battle screen up (the stage chosen with
  // Return) belongs to the screen before: it pauses nothing.
  if (std::exchange(firstMenuKeys_, false)) return;
  const engine::InputMapping& input = engine().inputMapping();
  auto down = [&input](std::string_view key) { return input.GetKeyDown(key); };
  ui::Panel* open = nullptr;
  for (ui::Panel* p : {moveList.get(), confirmPanel.get(), pauseMenu.get(), matchResult.get()})
    if (p && p->visible()) {
      open = p;
      break;
    }
  if (!open) {
    // Escape, or a controller's start (which the window gives as Return), pauses.
    if (down("escape") || down("return")) Pause();
    menuCursor_ = 0;
    return;
  }
  std::vector<ui::Button*> buttons;
  for (ui::Button* b : open->gameObject().GetComponentsInChildren<ui::Button>())
    if (b->IsInteractable()) buttons.push_back(b);
  if (buttons.empty()) return;
  const int count = static_cast<int>(buttons.size());
  menuCursor_ = std::clamp(menuCursor_, 0, count - 1);
  if (down("up")) menuCursor_ = (menuCursor_ + count - 1) % count;
  if (down("down")) menuCursor_ = (menuCursor_ + 1) % count;
  if (down("return") || down("z")) {
    ui::Button* chosen = buttons[static_cast<std::size_t>(menuCursor_)];
    menuCursor_ = 0;
    chosen->Click();
    return;
  }
  if (down("escape") || down("x")) {
    menuCursor_ = 0;
    if (open == moveList.get())
      CloseMoveList();
    else if (open == confirmPanel.get())
      buttons.back()->Click();  // "No"
    else if (open == pauseMenu.get())
      Resume();
  }
}

void BattleScreen::FollowRound() {
  // Looked up once per fight: a search of the scene every frame would cost more than the display.
  if (!round_)
    if (auto* found = scene().FindComponent<framework::FightRound>())
      round_ = engine::Ref<framework::FightRound>(*found);
  auto* round = round_.get();
  if (!round) return;
  const framework::FighterController* fighters[2] = {round->fighter1.get(), round->fighter2.get()};
  ui::Image* bars[2] = {p1LifeBar.get(), p2LifeBar.get()};
  ui::Text* names[2] = {p1FighterName.get(), p2FighterName.get()};
  for (int i = 0; i < 2; ++i) {
    if (!fighters[i]) continue;
    const float ratio = std::clamp(fighters[i]->lifeRatio(), 0.0f, 1.0f);
    if (bars[i]) {
      bars[i]->size.x = lifeBarWidth * ratio;
      bars[i]->position.x = i == 0 ? 0 : lifeBarWidth * (1 - ratio);
    }
    if (names[i]) names[i]->text = framework::DisplayName(fighters[i]->definition);
  }

  const double now = engine().time().time();
  FollowLifeBars(fighters, now);
  // The alerts follow the fight's confirmed frames, so that none shows for a
  // predicted frame that a rollback takes back; the life bars, the marks, the
  // timer and the blows' sounds follow the present, which a rollback corrects
  // as it goes (a sound with the blow it takes back).
  const framework::FightRound::Confirmed confirmed = round->confirmed();
  // Finding the framework searches the scene too: only when an alert is due.
  auto pictures = [this]() -> const framework::LanguageOptions& {
    return fightFramework().config.selectedLanguageOptions();
  };
  if (round->round() != shownRound_) {
    // A new round: the lives start over.
    shownRound_ = round->round();
    if (confirmed.round != shownConfirmedRound_) {
      shownConfirmedRound_ = confirmed.round;
      for (auto& w : watch_) w.confirmedHitsSeen = -1;
      for (int area : {1, 2}) HideAlertPicture(area);
    }
    for (auto& w : watch_) w = SideWatch{};
    for (int area : {1, 2}) HideAlertPicture(area);
  }
  FollowRematch(*round, now);
  FollowRoundState(*round, confirmed, now);
  if (confirmed.state == framework::RoundState::FightOver) {
    if (overSince_ < 0) overSince_ = now;
    if (matchResult && !matchResult->visible() && now - overSince_ >= resultDelaySeconds) ShowResult(*round);
  } else {
    overSince_ = -1;
  }
  if (auto* marks = p1RoundMarks.get()) marks->Show(round->wins(1), round->roundsToWin);
  if (auto* marks = p2RoundMarks.get()) marks->Show(round->wins(2), round->roundsToWin);
  if (auto* timer = timerText.get()) {
    const int seconds = round->secondsLeft().value_or(-1);
    if (seconds != shownSeconds_) {
      shownSeconds_ = seconds;
      timer->text = seconds < 0 ? std::string("--") : std::to_string(seconds);
    }
  }
  // Each hit a fighter takes, as the fight counts them: its sound at once,
  // and once its frame is confirmed a combo or a counter hit beside the
  // attacker's bar, a parry beside the defender's.
  for (int i = 0; i < 2; ++i) {
    if (!fighters[i]) continue;
    SideWatch& target = watch_[i];
    const int taken = fighters[i]->hitsTaken();
    const framework::FighterController* attacker = fighters[1 - i];
    if (target.hitsSeen >= 0 && taken < target.hitsSeen) {
      // A rollback took the hit back: what it played goes too.
      fightFramework().StopSounds();
    } else if (target.hitsSeen >= 0 && taken > target.hitsSeen && attacker) {
      switch (fighters[i]->lastHitTaken()) {
        case framework::HitResult::Parried: Play(parrySound); break;
        case framework::HitResult::Blocked: Play(guardSound); break;
        case framework::HitResult::Clean: {
          const framework::MoveDefinition* move = attacker->currentMove();
          const bool heavy =
              move && static_cast<int>(move->strengthLevel) >= static_cast<int>(framework::HitStrengthLevel::Heavy);
          Play(heavy ? heavyHitSound : hitSound);
          break;
        }
        case framework::HitResult::None: break;
      }
    }
    const auto side = static_cast<std::size_t>(i);
    const int confirmedTaken = confirmed.hitsTaken[side];
    if (target.confirmedHitsSeen >= 0 && confirmedTaken > target.confirmedHitsSeen) {
      const int attackerArea = 2 - i, defenderArea = i + 1;
      const int combo = confirmed.comboHits[1 - side];
      switch (confirmed.lastHit[side]) {
        case framework::HitResult::Parried:
          ShowAlertPicture(defenderArea, pictures().parry, "", now + alertSeconds);
          break;
        case framework::HitResult::Clean:
          if (confirmed.counterHit[side])
            ShowAlertPicture(attackerArea, pictures().counterHit, "", now + alertSeconds);
          else if (combo >= 2)
            ShowAlertPicture(attackerArea, pictures().combo, std::to_string(combo), now + alertSeconds);
          break;
        case framework::HitResult::Blocked:
        case framework::HitResult::None: break;
      }
    }
    target.confirmedHitsSeen = confirmedTaken;
    target.hitsSeen = taken;
    // An attack that met nothing.
    const int whiffs = fighters[i]->whiffs();
    if (target.whiffsSeen >= 0 && whiffs > target.whiffsSeen) Play(whiffSound);
    if (target.whiffsSeen >= 0 && whiffs < target.whiffsSeen) fightFramework().StopSounds();
    target.whiffsSeen = whiffs;
  }
  for (int area : {1, 2})
    if (watch_[area - 1].alertUntil > 0 && now >= watch_[area - 1].alertUntil) HideAlertPicture(area);
  if (mainUntil_ > 0 && now >= mainUntil_) {
    if (queuedCount_ > 0) {
      const QueuedAlert next = queued_[0];
      std::move(queued_.begin() + 1, queued_.end(), queued_.begin());
      --queuedCount_;
      ShowAlertPicture(0, next.picture, next.value, next.seconds > 0 ? now + next.seconds : 0);
    } else {
      HideAlertPicture(0);
    }
  }
}

void BattleScreen::Play(const framework::AudioClipPtr& clip) { fightFramework().PlaySound(clip); }

void BattleScreen::FollowLifeBars(const framework::FighterController* const (&fighters)[2], double now) {
  ui::Image* trails[2] = {p1LifeTrail.get(), p2LifeTrail.get()};
  const double dt = std::max(0.0, static_cast<double>(engine().time().deltaTime()));
  for (int i = 0; i < 2; ++i) {
    if (!fighters[i] || !trails[i]) continue;
    SideWatch& w = watch_[i];
    const float ratio = std::clamp(fighters[i]->lifeRatio(), 0.0f, 1.0f);
    if (ratio >= w.trail) {
      // A heal, a new round or a blow taken back: nothing to drain.
      w.trail = ratio;
      w.trailHoldUntil = 0;
    } else if (w.trailHoldUntil == 0) {
      w.trailHoldUntil = now + trailDelaySeconds;
    } else if (now >= w.trailHoldUntil) {
      w.trail = std::max(ratio, w.trail - trailDrainPerSecond * static_cast<float>(dt));
      if (w.trail <= ratio) w.trailHoldUntil = 0;
    }
    trails[i]->size.x = lifeBarWidth * w.trail;
    trails[i]->position.x = i == 0 ? 0 : lifeBarWidth * (1 - w.trail);
  }
}

void BattleScreen::FollowRematch(const framework::FightRound& round, double now) {
  if (round.matchesBefore() != shownMatches_) {
    // The next match of a network game: a fresh battle display for it.
    shownMatches_ = round.matchesBefore();
    CloseMenus();
    if (matchResult) matchResult->Hide();
    if (quitButton) quitButton->gameObject().SetActive(true);
    overSince_ = declinedSince_ = -1;
    shownRound_ = shownConfirmedRound_ = 0;
    shownState_ = -1;
    for (auto& w : watch_) w = SideWatch{};
    return;
  }
  if (!matchResult || !matchResult->visible() || !InNetworkGame()) return;
  if (round.rematchDeclined()) {
    if (auto* t = rematchText.get()) t->text = kNoRematchText;
    if (rematchButton) rematchButton->gameObject().SetActive(false);
    if (declinedSince_ < 0) {
      declinedSince_ = now;
      // Both leave by the same rule: the other player's leaving is no lost connection.
      if (auto* session = session_.get()) session->AgreeToLeave();
    }
    // Both devices see it in the same frame and go back to the lobby.
    if (now - declinedSince_ >= declinedSeconds) Quit();
    return;
  }
  const int local = framework::LocalPlayer(scene());
  const int other = 3 - local;
  const bool asked = round.rematchVoted(), otherAsked = (round.rematchVotes() & (other == 1 ? 1 : 2)) != 0;
  if (auto* t = rematchText.get())
    t->text = asked        ? "Waiting for the other player: " + std::to_string(round.rematchSecondsLeft()) + " s"
              : otherAsked ? "The other player wants a rematch: " + std::to_string(round.rematchSecondsLeft()) + " s"
                           : "Rematch: both players choose it (" + std::to_string(round.rematchSecondsLeft()) + " s)";
}

void BattleScreen::QueueMainAlert(const render::PicturePtr& picture, const std::string& value, double seconds) {
  if (queuedCount_ < queued_.size()) queued_[queuedCount_++] = {picture, value, seconds};
}

void BattleScreen::FollowRoundState(const framework::FightRound& round,
                                    const framework::FightRound::Confirmed& confirmed, double now) {
  const int state = static_cast<int>(confirmed.state);
  if (state == shownState_) return;
  const bool roundEnded = shownState_ == static_cast<int>(framework::RoundState::Fighting);
  shownState_ = state;
  const framework::LanguageOptions& pictures = fightFramework().config.selectedLanguageOptions();
  queuedCount_ = 0;
  switch (confirmed.state) {
    case framework::RoundState::Intro:
      Play(roundSound);
      ShowAlertPicture(0, pictures.round, std::to_string(confirmed.round), 0, true);
      return;
    case framework::RoundState::Fighting:
      Play(fightSound);
      ShowAlertPicture(0, pictures.fight, "", now + alertSeconds);
      return;
    case framework::RoundState::RoundOver:
    case framework::RoundState::FightOver: break;
  }
  const bool over = confirmed.state == framework::RoundState::FightOver;
  if (roundEnded) {
    // How the round ended: the knock-out or the time, then a draw or a perfect round.
    const int winner = confirmed.lastRoundWinner;
    Play(confirmed.timeOut ? timeUpSound : knockOutSound);
    if (winner == 0 && !over) Play(drawSound);
    ShowAlertPicture(0, confirmed.timeOut ? pictures.timeUp : pictures.ko, "", now + alertSeconds);
    if (winner == 0 && !over) QueueMainAlert(pictures.draw, "", alertSeconds);
    if (confirmed.perfect) QueueMainAlert(pictures.perfect, "", over ? alertSeconds : 0);
  }
  if (over) {
    Play(confirmed.winner == 0 ? drawSound : victorySound);
    // The match's outcome stays up.
    const framework::FighterController* w = confirmed.winner == 1   ? round.fighter1.get()
                                            : confirmed.winner == 2 ? round.fighter2.get()
                                                                    : nullptr;
    if (!roundEnded)
      ShowAlertPicture(0, w ? pictures.victory : pictures.draw, w ? framework::DisplayName(w->definition) : "", 0);
    else if (w)
      QueueMainAlert(pictures.victory, framework::DisplayName(w->definition), 0);
    else
      QueueMainAlert(pictures.draw, "", 0);
  }
}

void BattleScreen::ShowAlertPicture(int area, const render::PicturePtr& picture, const std::string& value, double until,
                                    bool valueOnRight) {
  ui::Image* image = area == 1 ? p1Alert.get() : area == 2 ? p2Alert.get() : mainAlert.get();
  if (image) {
    image->picture = picture;
    image->size = picture ? glm::vec2(picture->width, picture->height) : glm::vec2(0, 0);
    // Centred in its area.
    if (const engine::Transform* parent = image->transform().parent())
      if (const auto* area = parent->gameObject().GetComponent<ui::Element>())
        image->position = (area->size - image->size) * 0.5f;
    image->gameObject().SetActive(picture != nullptr);
  }
  if (auto* display = battleDisplay.get()) {
    if (!valueOnRight) {
      display->ShowAlert(value, "", area);
    } else {
      display->ShowAlert("", value, area);
      // The row starts just after the picture, wherever the picture's width puts its end.
      auto& row = area == 1 ? display->p1RightRow : area == 2 ? display->p2RightRow : display->mainRightRow;
      if (image)
        for (std::size_t i = 0; i < row.size(); ++i)
          if (ui::Image* digit = row[i].get())
            digit->position.x = image->position.x + image->size.x + 16 + 52.0f * static_cast<float>(i);
    }
  }
  if (area == 0)
    mainUntil_ = until;
  else
    watch_[area - 1].alertUntil = until;
}

void BattleScreen::HideAlertPicture(int area) {
  ui::Image* image = area == 1 ? p1Alert.get() : area == 2 ? p2Alert.get() : mainAlert.get();
  if (image) image->gameObject().SetActive(false);
  if (auto* display = battleDisplay.get()) display->ShowAlert("", "", area);
  if (area == 0)
    mainUntil_ = 0;
  else
    watch_[area - 1].alertUntil = 0;
}

void BattleScreen::Quit() {
  // A paused fight goes on no more; the main menu is no place to stay paused in.
  if (pausedHere_) fightFramework().PauseGame(false);
  pausedHere_ = false;
  fightFramework().ShowScreen(framework::ScreenId::MainMenu);
}

bool BattleScreen::InNetworkGame() const { return framework::IsNetworkGame(scene()); }

void BattleScreen::CloseMenus() {
  for (auto* panel : {pauseMenu.get(), confirmPanel.get(), moveList.get()})
    if (panel) panel->Hide();
}

void BattleScreen::Pause() {
  framework::FightRound* round = round_.get();
  if (!round || round->state() == framework::RoundState::FightOver || (matchResult && matchResult->visible())) return;
  CloseMenus();
  const bool online = InNetworkGame();
  // Online nothing stops: the menu lies over the running fight.
  for (auto* b : {resumeButton.get(), restartButton.get(), mainMenuButton.get()})
    if (b) b->gameObject().SetActive(!online);
  if (leaveButton) leaveButton->gameObject().SetActive(online);
  if (resumeButton && online) resumeButton->gameObject().SetActive(true);
  if (pauseMenu) pauseMenu->Show();
  if (quitButton) quitButton->gameObject().SetActive(false);
  if (!online) {
    pausedHere_ = true;
    fightFramework().PauseGame(true);
    log().Info("The fight is paused");
  }
}

void BattleScreen::Resume() {
  CloseMenus();
  if (quitButton) quitButton->gameObject().SetActive(true);
  if (pausedHere_) {
    pausedHere_ = false;
    fightFramework().PauseGame(false);
    log().Info("The fight goes on");
  }
}

void BattleScreen::AskMainMenu() {
  if (pauseMenu) pauseMenu->Hide();
  if (confirmPanel) confirmPanel->Show();
}

void BattleScreen::RestartRound() {
  if (framework::FightRound* round = round_.get(); round && !InNetworkGame()) round->RestartRound();
  Resume();
}

void BattleScreen::ShowMoveList() {
  framework::FightRound* round = round_.get();
  if (!round || !moveList) return;
  // A second look shows the other side's fighter.
  if (moveList->visible()) moveListSide_ = 3 - moveListSide_;
  const framework::FighterController* f = (moveListSide_ == 1 ? round->fighter1 : round->fighter2).get();
  const framework::MoveSet* set = f ? f->moveSet() : nullptr;
  if (auto* t = moveListTitle.get())
    t->text = (f ? framework::DisplayName(f->definition) : std::string()) +
              ": move, button, damage, start-up / active / "
              "recovery, advantage on block";
  for (std::size_t i = 0; i < moveRows.size(); ++i) {
    ui::Text* row = moveRows[i].get();
    if (!row) continue;
    // The moves, then the sidestep, from the fighter's own frames.
    const std::size_t moves = set ? set->moves().size() : 0;
    const bool has = i < moves || (f && i == moves);
    row->text = i < moves ? framework::DescribeMove(set->moves()[i])
                : has     ? framework::DescribeSidestep(*f)
                          : std::string();
    row->gameObject().SetActive(has);
  }
  if (pauseMenu) pauseMenu->Hide();
  moveList->Show();
}

void BattleScreen::CloseMoveList() {
  if (moveList) moveList->Hide();
  // Back to the pause menu it came from.
  if (pauseMenu) pauseMenu->Show();
}

void BattleScreen::ShowResult(const framework::FightRound& round) {
  CloseMenus();
  // The result says it all: the alerts make room for it.
  queuedCount_ = 0;
  for (int area : {0, 1, 2}) HideAlertPicture(area);
  if (quitButton) quitButton->gameObject().SetActive(false);
  const framework::FighterController* w = round.winner() == 1   ? round.fighter1.get()
                                          : round.winner() == 2 ? round.fighter2.get()
                                                                : nullptr;
  if (auto* t = winnerText.get()) t->text = w ? framework::DisplayName(w->definition) + " wins" : std::string("Draw");
  if (auto* t = roundsText.get())
    t->text = framework::DisplayName(round.fighter1 ? round.fighter1->definition : nullptr) + "  " +
              std::to_string(round.wins(1)) + " - " + std::to_string(round.wins(2)) + "  " +
              framework::DisplayName(round.fighter2 ? round.fighter2->definition : nullptr);
  // Online a rematch needs both players; a new selection is a local match's.
  const bool online = InNetworkGame();
  if (rematchButton) rematchButton->gameObject().SetActive(true);
  if (rematchText) rematchText->text = online ? "Rematch: both players choose it" : "";
  const bool toSelection = !online && fightFramework().HasScreen(framework::ScreenId::CharacterSelection);
  if (characterSelectButton) characterSelectButton->gameObject().SetActive(toSelection);
  // Main menu moves up into the place of a hidden Character select, so that no gap opens between the buttons.
  if (auto* b = resultMainMenuButton.get()) b->position.y = toSelection ? 150.f : 240.f;
  if (matchResult) matchResult->Show();
  log().Info("Match result: " + (winnerText ? winnerText->text : std::string()) + ", " +
             (roundsText ? roundsText->text : std::string()));
}

void BattleScreen::Rematch() {
  framework::FightRound* round = round_.get();
  if (!round) return;
  if (InNetworkGame()) {
    // Told to the other player with the fight's own buttons; the next match starts when both have chosen it.
    if (!round->rematchDeclined()) round->VoteRematch();
    return;
  }
  framework::FightFramework& fw = fightFramework();
  const framework::FightSetup setup = round->setup();
  const std::string stage = round->replayStage();
  const int syncTestFrames = round->syncTestFrames;  // a sync test goes on over the next match
  // The match that ended goes (its replay is saved as it goes); the next one is a new replay.
  fw.EndFight();
  for (engine::GameObject* o : {&round->gameObject(), round->fighter1 ? &round->fighter1->gameObject() : nullptr,
                                round->fighter2 ? &round->fighter2->gameObject() : nullptr}) {
    if (!o) continue;
    o->SetActive(false);
    o->SetName(o->name() + " (ended)");
    scene().Destroy(*o);
  }
  log().Info("Rematch");
  // A new battle screen for the new match; this one goes with the old.
  fw.ShowScreen(framework::ScreenId::Battle);
  if (framework::FightRound* next = framework::StartFightRound(fw, setup)) {
    next->SetReplayStage(stage);
    next->syncTestFrames = syncTestFrames;
  }
}

void BattleScreen::ToCharacterSelection() {
  framework::FightFramework& fw = fightFramework();
  if (!fw.HasScreen(framework::ScreenId::CharacterSelection)) return;
  fw.ShowScreen(framework::ScreenId::CharacterSelection);
}

void BattleScreen::DoFixedUpdate() {
  // A window pause that ended while the menu is up leaves the fight paused.
  if (pausedHere_ && !fightFramework().isPaused()) fightFramework().PauseGame(true);
}

void BattleScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("p1Nickname", p1NicknameText ? p1NicknameText->text : std::string());
  in("p2Nickname", p2NicknameText ? p2NicknameText->text : std::string());
  in("ping", pingText ? pingText->text : std::string());
  in("waiting", waitingText && waitingText->gameObject().activeSelf());
  in("netFigures", netFiguresText ? netFiguresText->text : std::string());
  in("paused", pausedHere_);
}

}  // namespace content
