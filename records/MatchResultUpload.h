#pragma once
// After a fight, the site hears of it from the fight's replay, never from the
// client's word: an online match's replay goes up from both sides (the site
// counts it once both agree), a win against the computer from the one player.
// Nothing goes up when no one has logged in or the fight was left unfinished.
#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Task.h"
#include "framework/fight/FightRound.h"
#include "services/HttpClient.h"

namespace records {

inline constexpr std::string_view kMatchReplayApi = "api/match/replay";

class MatchResultUpload : public engine::Component {
 public:
  // The site's word on the last upload ("counted", "waiting", "credited", ...),
  // empty until one has been answered.
  std::string lastResult;
  std::string lastMessage;
  int uploads = 0;
  // The object whose text shows the site's word to the player (the result panel's line), by name.
  static constexpr std::string_view kResultTextName = "siteResultText";

  void Inspect(engine::Inspector& in) const override;

 protected:
  void Update() override;

 private:
  engine::Task Send(services::Form form);
  void ShowOnResult(const std::string& line);
  void ApplyResultLine();
  // The match last sent: a network game's rematch goes on in the same round.
  engine::Ref<framework::FightRound> handled_;
  int handledMatch_ = -1;
  std::optional<std::string> resultLine_;  // for the result panel, once it shows
  int frames_ = 0;
};

}  // namespace records
