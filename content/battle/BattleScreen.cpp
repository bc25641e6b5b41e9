#include "content/battle/BattleScreen.h"

#include <algorithm>

#include "content/UiElements.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "extras/BattleAlertDisplay.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/netcode/NetworkGame.h"
#include "realtime/RealtimeClient.h"

namespace content {

namespace {

using engine::GameObject;
using engine::Scene;
using engine::Transform;

ui::Image& AddImage(Scene& s, const std::string& name, Transform& parent, glm::vec2 at, glm::vec2 size, glm::vec4 color) {
  auto& image = s.CreateObject(name, &parent).AddComponent<ui::Image>();
  image.position = at;
  image.size = size;
  image.color = color;
  return image;
}

// One alert area of the battle display: the alert picture in its middle (hidden
// until an alert shows it) and a row of value images on each side of it.
ui::Image& AddAlertArea(Scene& s, const std::string& name, Transform& parent, glm::vec2 at, glm::vec2 size,
                        float leftRowX, framework::BattleDisplay::Row& leftRow, framework::BattleDisplay::Row& rightRow) {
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
    rightRow.push_back(AddImage(s, name + "Right" + std::to_string(i), area.transform(), {size.x + 20 + dx, y}, {0, 0}, {}));
  }
  return picture;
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
  auto& p1Back = AddImage(s, "p1LifeBack", root.transform(), {60, 980}, {screen.lifeBarWidth, 40}, barBack);
  screen.p1LifeBar = AddImage(s, "p1LifeBar", p1Back.transform(), {0, 0}, {screen.lifeBarWidth, 40}, barFill);
  auto& p2Back = AddImage(s, "p2LifeBack", root.transform(), {1100, 980}, {screen.lifeBarWidth, 40}, barBack);
  screen.p2LifeBar = AddImage(s, "p2LifeBar", p2Back.transform(), {0, 0}, {screen.lifeBarWidth, 40}, barFill);
  screen.p1FighterName = AddText(s, "p1FighterName", root.transform(), "", {60, 1026}, {600, 44}, 34, ui::TextAlign::Left);
  screen.p2FighterName =
      AddText(s, "p2FighterName", root.transform(), "", {1260, 1026}, {600, 44}, 34, ui::TextAlign::Right);
  screen.p1NicknameText = AddText(s, "p1NicknameText", root.transform(), "", {60, 936}, {600, 36}, 26, ui::TextAlign::Left);
  screen.p2NicknameText =
      AddText(s, "p2NicknameText", root.transform(), "", {1260, 936}, {600, 36}, 26, ui::TextAlign::Right);
  screen.pingText = AddText(s, "pingText", root.transform(), "", {835, 900}, {250, 36}, 24);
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
  screen.waitingText = AddText(s, "waitingText", root.transform(), framework::NetcodeSession::kWaitingText, {560, 420},
                               {800, 60}, 40);
  screen.waitingText->gameObject().SetActive(false);
  screen.mainAlert =
      AddAlertArea(s, "mainAlert", root.transform(), {560, 560}, {800, 140}, -80, display.mainLeftRow, display.mainRightRow);
  screen.p1Alert =
      AddAlertArea(s, "p1Alert", root.transform(), {40, 780}, {620, 100}, 0, display.p1LeftRow, display.p1RightRow);
  screen.p2Alert =
      AddAlertArea(s, "p2Alert", root.transform(), {1260, 780}, {620, 100}, 0, display.p2LeftRow, display.p2RightRow);
  GameObject& quit = s.CreateObject("quitButton", &root.transform());
  auto& button = quit.AddComponent<ui::Button>();
  button.position = {880, 20};
  button.size = {160, 52};
  AddText(s, "label", quit.transform(), "Quit", {0, 0}, button.size, 28);
  button.onClick.Subscribe([screen = engine::Ref<BattleScreen>(screen)] {
    if (screen) screen->Quit();
  });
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
    if (const auto* client = engine().Service<fg::realtime::RealtimeClient>()) ping = PingText(client->RoundTripTime());
  }
  if (auto* t = p1NicknameText.get()) t->text = p1;
  if (auto* t = p2NicknameText.get()) t->text = p2;
  if (auto* t = pingText.get()) t->text = ping;
  FollowRound();
}

void BattleScreen::FollowRound() {
  // Looked up once per fight: a search of the scene every frame would cost more than the display.
  if (!round_)
    if (auto* found = scene().FindComponent<framework::FightRound>()) round_ = engine::Ref<framework::FightRound>(*found);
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
  // Finding the framework searches the scene too: only when an alert is due.
  auto pictures = [this]() -> const framework::LanguageOptions& {
    return fightFramework().config.selectedLanguageOptions();
  };
  if (round->round() != shownRound_) {
    // A new round: the lives start over.
    shownRound_ = round->round();
    for (auto& w : watch_) w = SideWatch{};
    for (int area : {1, 2}) HideAlertPicture(area);
  }
  FollowRoundState(*round, now);
  if (auto* marks = p1RoundMarks.get()) marks->Show(round->wins(1), round->roundsToWin);
  if (auto* marks = p2RoundMarks.get()) marks->Show(round->wins(2), round->roundsToWin);
  if (auto* timer = timerText.get()) {
    const int seconds = round->secondsLeft().value_or(-1);
    if (seconds != shownSeconds_) {
      shownSeconds_ = seconds;
      timer->text = seconds < 0 ? std::string("--") : std::to_string(seconds);
    }
  }
  // Each hit a fighter takes, as the fight counts them: a combo or a counter
  // hit beside the attacker's bar, a parry beside the defender's.
  for (int i = 0; i < 2; ++i) {
    if (!fighters[i]) continue;
    SideWatch& target = watch_[i];
    const int taken = fighters[i]->hitsTaken();
    const framework::FighterController* attacker = fighters[1 - i];
    if (target.hitsSeen >= 0 && taken < target.hitsSeen) {
      // A rollback took the hit back: what it showed goes too.
      for (int area : {1, 2}) HideAlertPicture(area);
    } else if (target.hitsSeen >= 0 && taken > target.hitsSeen && attacker) {
      const int attackerArea = 2 - i, defenderArea = i + 1;
      switch (fighters[i]->lastHitTaken()) {
        case framework::HitResult::Parried:
          ShowAlertPicture(defenderArea, pictures().parry, "", now + alertSeconds);
          break;
        case framework::HitResult::Clean:
          if (fighters[i]->lastHitWasCounter())
            ShowAlertPicture(attackerArea, pictures().counterHit, "", now + alertSeconds);
          else if (attacker->comboHits() >= 2)
            ShowAlertPicture(attackerArea, pictures().combo, std::to_string(attacker->comboHits()), now + alertSeconds);
          break;
        case framework::HitResult::Blocked:
        case framework::HitResult::None:
          break;
      }
    }
    target.hitsSeen = taken;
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

void BattleScreen::QueueMainAlert(const render::PicturePtr& picture, const std::string& value, double seconds) {
  if (queuedCount_ < queued_.size()) queued_[queuedCount_++] = {picture, value, seconds};
}

void BattleScreen::FollowRoundState(const framework::FightRound& round, double now) {
  const int state = static_cast<int>(round.state());
  if (state == shownState_) return;
  const bool roundEnded = shownState_ == static_cast<int>(framework::RoundState::Fighting);
  shownState_ = state;
  const framework::LanguageOptions& pictures = fightFramework().config.selectedLanguageOptions();
  queuedCount_ = 0;
  switch (round.state()) {
    case framework::RoundState::Intro:
      ShowAlertPicture(0, pictures.round, std::to_string(round.round()), 0);
      return;
    case framework::RoundState::Fighting:
      ShowAlertPicture(0, pictures.fight, "", now + alertSeconds);
      return;
    case framework::RoundState::RoundOver:
    case framework::RoundState::FightOver:
      break;
  }
  const bool over = round.state() == framework::RoundState::FightOver;
  if (roundEnded) {
    // How the round ended: the knock-out or the time, then a draw or a perfect round.
    const int winner = round.lastRoundWinner();
    ShowAlertPicture(0, round.lastRoundTimeOut() ? pictures.timeUp : pictures.ko, "", now + alertSeconds);
    if (winner == 0 && !over) QueueMainAlert(pictures.draw, "", alertSeconds);
    if (round.lastRoundPerfect()) QueueMainAlert(pictures.perfect, "", over ? alertSeconds : 0);
  }
  if (over) {
    // The match's outcome stays up.
    const framework::FighterController* w =
        round.winner() == 1 ? round.fighter1.get() : round.winner() == 2 ? round.fighter2.get() : nullptr;
    if (!roundEnded)
      ShowAlertPicture(0, w ? pictures.victory : pictures.draw, w ? framework::DisplayName(w->definition) : "", 0);
    else if (w)
      QueueMainAlert(pictures.victory, framework::DisplayName(w->definition), 0);
    else
      QueueMainAlert(pictures.draw, "", 0);
  }
}

void BattleScreen::ShowAlertPicture(int area, const render::PicturePtr& picture, const std::string& value,
                                    double until) {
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
  if (auto* display = battleDisplay.get()) display->ShowAlert(value, "", area);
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

void BattleScreen::Quit() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

void BattleScreen::Inspect(engine::Inspector& in) const {
  FrameworkScreen::Inspect(in);
  in("p1Nickname", p1NicknameText ? p1NicknameText->text : std::string());
  in("p2Nickname", p2NicknameText ? p2NicknameText->text : std::string());
  in("ping", pingText ? pingText->text : std::string());
  in("waiting", waitingText && waitingText->gameObject().activeSelf());
}


}  // namespace content
