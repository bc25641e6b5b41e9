#include "content/startup/MainSceneScreens.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "framework/FightFramework.h"
#include "framework/fight/FightRound.h"
#include "framework/netcode/NetworkGame.h"
#include "realtime/RealtimeClient.h"

namespace content {

std::string PingText(int roundTripMs) { return "Ping: " + std::to_string(roundTripMs) + " ms"; }

void BattleScreen::Update() {
  std::string p1, p2, ping;
  // Outside a network game the labels stay empty: there is no one to name.
  if (framework::IsNetworkGame(scene())) {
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
  auto* round = scene().FindComponent<framework::FightRound>();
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
  const auto& pictures = fightFramework().config.selectedLanguageOptions();
  const int state = static_cast<int>(round->state());
  if (round->round() != shownRound_) {
    // A new round: the lives start over and the fight's start is announced.
    shownRound_ = round->round();
    for (auto& w : watch_) w = SideWatch{};
    for (int area : {1, 2}) HideAlertPicture(area);
    ShowAlertPicture(0, pictures.fight, "", now + alertSeconds);
  }
  auto showOutcome = [&] {
    const int winner = round->winner();
    const auto* w = winner == 1 ? fighters[0] : winner == 2 ? fighters[1] : nullptr;
    if (w)
      ShowAlertPicture(0, pictures.victory, framework::DisplayName(w->definition), 0);
    else
      ShowAlertPicture(0, pictures.draw, "", 0);
  };
  if (state != shownState_) {
    const bool knockOut = shownState_ == static_cast<int>(framework::RoundState::Fighting);
    if (round->state() == framework::RoundState::RoundOver) ShowAlertPicture(0, pictures.ko, "", 0);
    if (round->state() == framework::RoundState::FightOver) {
      // The last knock-out is announced before the outcome.
      if (knockOut) {
        ShowAlertPicture(0, pictures.ko, "", now + alertSeconds);
        outcomePending_ = true;
      } else {
        showOutcome();
      }
    }
    shownState_ = state;
  }
  if (outcomePending_ && mainUntil_ > 0 && now >= mainUntil_) {
    outcomePending_ = false;
    showOutcome();
  }
  // A fall in one fighter's life is a hit by the other.
  for (int i = 0; i < 2; ++i) {
    if (!fighters[i]) continue;
    SideWatch& target = watch_[i];
    SideWatch& attacker = watch_[1 - i];
    const float life = fighters[i]->life;
    if (target.life >= 0 && life < target.life) {
      attacker.hits = now - attacker.lastHit <= comboSeconds ? attacker.hits + 1 : 1;
      attacker.lastHit = now;
      target.hits = 0;
      if (attacker.hits >= 2) ShowAlertPicture(2 - i, pictures.combo, std::to_string(attacker.hits), now + alertSeconds);
    }
    target.life = life;
  }
  for (int area : {1, 2})
    if (watch_[area - 1].alertUntil > 0 && now >= watch_[area - 1].alertUntil) HideAlertPicture(area);
  if (mainUntil_ > 0 && now >= mainUntil_) HideAlertPicture(0);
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
}

void ConnectionLostScreen::OnShow() {
  FrameworkScreen::OnShow();
  if (auto* t = messageText.get()) t->text = kMessage;
}

void ConnectionLostScreen::DoFixedUpdate() {
  DefaultNavigationSystem(nullptr, nullptr, nullptr, [this] { BackToMainMenu(); });
}

void ConnectionLostScreen::BackToMainMenu() { fightFramework().ShowScreen(framework::ScreenId::MainMenu); }

}  // namespace content
