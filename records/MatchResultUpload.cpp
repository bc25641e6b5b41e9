#include "records/MatchResultUpload.h"

#include "engine/Inspector.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "framework/netcode/MultiplayerBackend.h"
#include "framework/netcode/NetworkGame.h"
#include "httptask/HttpTask.h"
#include "realtime/RealtimeClient.h"
#include "records/SiteAccount.h"
#include "services/Json.h"
#include "startup/GameSettings.h"
#include "ui/UI.h"

namespace records {

void MatchResultUpload::Update() {
  // A fight ends seconds before its round goes: a look every few frames is
  // enough, for the fight and for the result panel the line waits for.
  if (frames_++ % 10 != 0) return;
  if (resultLine_) ApplyResultLine();
  framework::FightRound* round = scene().FindComponent<framework::FightRound>();
  if (!round || !round->recordReplay) return;
  if (round == handled_.get() && round->matchesBefore() == handledMatch_) return;
  if (round->confirmed().state != framework::RoundState::FightOver) return;
  handled_ = engine::Ref<framework::FightRound>(*round);
  handledMatch_ = round->matchesBefore();
  ShowOnResult("");
  const auto account = StoredAccount(engine());
  if (!account) return;
  const framework::Replay replay = round->replay();
  std::string match, p1, p2;
  if (round->inLockstep() || round->inRollback()) {
    auto* backend = framework::ActiveBackend(scene());
    const auto* client = engine().Service<realtime::RealtimeClient>();
    if (!backend || !client || !client->CurrentRoom()) return;
    // A rematch in the same room is a match of its own for the site.
    match = client->CurrentRoom()->name;
    if (round->matchesBefore() > 0) match += "#" + std::to_string(round->matchesBefore() + 1);
    const auto others = backend->OtherPlayers();
    const std::string other = others.empty() ? std::string() : others.front().NickName();
    const bool second = framework::LocalPlayer(scene()) == 2;
    p1 = second ? other : account->name;
    p2 = second ? account->name : other;
  } else {
    // Of a local fight only a win against the computer is the site's business.
    if (replay.sides[0].computer == replay.sides[1].computer) return;
    (replay.sides[0].computer ? p2 : p1) = account->name;
  }
  services::Form form{{"name", account->name},
                      {"password", account->password},
                      {"match", match},
                      {"p1", p1},
                      {"p2", p2},
                      {"replay", Base64(framework::EncodeReplay(replay))}};
  StartTask(Send(std::move(form)));
}

engine::Task MatchResultUpload::Send(services::Form form) {
  ++uploads;
  const services::HttpResponse response = co_await httptask::PostForm(
      engine(), startup::Settings(engine()).gameSiteAddress + std::string(kMatchReplayApi), form);
  lastResult.clear();
  lastMessage = response.networkError ? response.error : std::string();
  if (const auto json = services::ParseJsonText(response.body)) {
    if (json->contains("result") && (*json)["result"].is_string()) lastResult = (*json)["result"].get<std::string>();
    if (json->contains("message") && (*json)["message"].is_string())
      lastMessage = (*json)["message"].get<std::string>();
  }
  if (response.Succeeded()) {
    log().Info("The site took the match's replay: " + lastMessage);
    ShowOnResult(lastMessage);
  } else {
    const std::string why = lastMessage.empty() ? response.error : lastMessage;
    log().Warning("The site did not count the match: " + why);
    ShowOnResult("The site did not count the match: " + why);
  }
}

void MatchResultUpload::ShowOnResult(const std::string& line) {
  resultLine_ = line;
  ApplyResultLine();
}

void MatchResultUpload::ApplyResultLine() {
  // The result panel shows seconds after the match ends, often after the
  // site has answered: the line waits until the panel is there to take it.
  if (auto* o = scene().Find(kResultTextName)) {
    if (auto* text = o->GetComponent<ui::Text>()) {
      text->text = *resultLine_;
      resultLine_.reset();
    }
  }
}

void MatchResultUpload::Inspect(engine::Inspector& in) const {
  in("uploads", static_cast<std::int64_t>(uploads));
  in("lastResult", lastResult);
}

}  // namespace records
