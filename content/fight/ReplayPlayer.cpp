/*
 * Plays a recorded fight under the battle display. StartReplay checks the replay, builds a scene
 * with a framework and its battle screen, and passes both to StartReplayOn, which begins the fight
 * and returns a ReplayPlayback. Each PlayFrame call then feeds one recorded frame to the round and
 * compares the state with the stored hashes, until a result is set. PlayReplay runs that whole
 * course in one call.
 */
#include <string>

#include "content/battle/BattleScreen.h"
#include "content/fight/FightContent.h"
#include "content/pictures/BattlePictures.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Log.h"

namespace content {

namespace {

// Returns the first reason against the replay, or nullopt if both sides can be filled from the
// roster. Empty roster entries are skipped in the search.
std::optional<ReplayResult> Refusal(const framework::Replay& replay, const std::vector<framework::FighterDefinitionPtr>& roster) {
  auto find = [&roster](const std::string& name) -> framework::FighterDefinitionPtr {
    for (const auto& f : roster)
      if (f && f->characterName == name) return f;
    return nullptr;
  };
  for (int side : {1, 2}) {
    const framework::ReplaySide& s = replay.sides[static_cast<std::size_t>(side - 1)];
    const auto fighter = find(s.fighter);
    if (!fighter) return ReplayResult{false, "the replay names a fighter this game does not have: " + s.fighter, 0};
    // Valid indices end one below the list's size, so a fighter with two costumes has no costume
    // 2.
    if (s.costume >= static_cast<int>(fighter->alternativeCostumes.size()))
      return ReplayResult{false, "the replay names a costume " + s.fighter + " does not have", 0};
  }
  return std::nullopt;
}

}  // namespace

// Returns null with the reason in refused when the replay cannot start. The playback it returns is
// a component of the scene's root object, so the caller does not own it.
ReplayPlayback* StartReplay(engine::Engine& engine, const framework::Replay& replay, ReplayResult& refused) {
  // Everything is checked before anything runs.
  if (const auto no = Refusal(replay, FightRoster())) {
    refused = *no;
    return nullptr;
  }
  engine::Scene& scene = engine.CreateScene("replay");
  auto& root = scene.CreateObject(framework::FightFramework::kObjectName);
  auto& fw = root.AddComponent<framework::FightFramework>();
  // The battle display over the fight, as in a fight played.
  fw.config.languages = {EnglishBattlePictures()};
  InstallPictureLooks(engine);
  // Has to be registered before StartReplayOn, which shows the battle screen only if the framework
  // has one.
  fw.screens[framework::ScreenId::Battle] = {"Battle", &BuildBattleScreen};
  return StartReplayOn(fw, replay, root, refused);
}

// Works on a framework that already exists, so it makes the check again for callers who do not
// come through StartReplay. Players and options go in before BeginFight; buttons, clock and inputs
// are set on the running round afterwards, before any frame is played.
ReplayPlayback* StartReplayOn(framework::FightFramework& fw, const framework::Replay& replay, engine::GameObject& holder,
                              ReplayResult& refused) {
  const auto roster = FightRoster();
  auto find = [&roster](const std::string& name) -> framework::FighterDefinitionPtr {
    for (const auto& f : roster)
      if (f && f->characterName == name) return f;
    return nullptr;
  };
  if (const auto no = Refusal(replay, roster)) {
    refused = *no;
    return nullptr;
  }
  // Filled only when empty, so a list chosen by the caller stays.
  if (fw.config.versusModeCharacters.empty()) fw.config.versusModeCharacters = roster;
  for (int side : {1, 2}) {
    const framework::ReplaySide& s = replay.sides[static_cast<std::size_t>(side - 1)];
    fw.SetPlayer(side, find(s.fighter));
    fw.SetCostumeIndex(side, s.costume);
    fw.SetUseWeapon(side, s.weapon);
    // The framework wants the fighter's place in the roster as well as its definition, so the
    // place is searched for by name.
    for (std::size_t i = 0; i < roster.size(); ++i)
      if (roster[i]->characterName == s.fighter) fw.SetCharacterIndex(side, static_cast<int>(i));
  }
  if (fw.HasScreen(framework::ScreenId::Battle)) fw.ShowScreen(framework::ScreenId::Battle);
  // The match is played by the rules it was recorded with.
  FightOptions options;
  options.roundsToWin = replay.roundsToWin;
  options.roundSeconds = replay.roundSeconds;
  options.introFrames = replay.introFrames;
  options.cpuLevel = static_cast<framework::CpuLevel>(replay.cpuLevel);
  options.seed = replay.seed;
  if (!replay.stage.empty()) options.stage = replay.stage;
  // A network fight's sides take their commands from the recorded buttons.
  const bool buttons = replay.inputs == framework::ReplayInputs::Buttons;
  // The computer drives a side only in a replay of keys. With recorded buttons both sides start
  // with no input and are switched to Network once the round exists.
  options.p1Input = replay.sides[0].computer && !buttons ? framework::FighterInput::Computer : framework::FighterInput::None;
  options.p2Input = replay.sides[1].computer && !buttons ? framework::FighterInput::Computer : framework::FighterInput::None;
  framework::FightRound* round = BeginFight(fw, options);
  if (!round) {
    refused = {false, "the replay's fight cannot start", 0};
    return nullptr;
  }
  round->recordReplay = false;
  if (buttons) round->SetButtonsBefore(replay.buttonsBefore[0], replay.buttonsBefore[1]);
  if (buttons)
    for (auto* f : {round->fighter1.get(), round->fighter2.get()}) f->input = framework::FighterInput::Network;
  // Follows BeginFight so that the first recorded frame meets the clock as it stood in the
  // recording.
  fw.RestoreFightClock(replay.clockBefore);
  // The replay's frames are the only ones: neither the round nor the
  // framework's clocks step by themselves while it plays in a running engine.
  fw.externalSynchronizedClock = true;
  round->SetEnabled(false);
  auto& playback = holder.AddComponent<ReplayPlayback>();
  // Copied, so playback does not depend on how long the caller keeps its replay.
  playback.replay_ = replay;
  playback.round_ = engine::Ref<framework::FightRound>(*round);
  return &playback;
}

// Plays one frame a call. True asks for another call; false means that result_ is set, and later
// calls change nothing.
bool ReplayPlayback::PlayFrame() {
  if (result_) return false;
  framework::FightRound* round = round_.get();
  if (!round) {
    result_ = ReplayResult{false, "the replay's fight is gone", next_};
    return false;
  }
  if (next_ < replay_.frames.size()) {
    const std::size_t i = next_++;
    round->PlayReplayFrame(replay_.inputs, replay_.frames[i][0], replay_.frames[i][1]);
    // The stored frame number counts from 1 and i from 0, so after index 0 the state is that of
    // frame 1. The cursor moves on only after a match.
    if (nextHash_ < replay_.hashes.size() && replay_.hashes[nextHash_].first == i + 1) {
      const std::uint32_t now = round->StateChecksum();
      if (now != replay_.hashes[nextHash_].second) {
        result_ = ReplayResult{false,
                               "the replay's state differs at frame " + std::to_string(i + 1) + " (stored " +
                                   std::to_string(replay_.hashes[nextHash_].second) + ", played " + std::to_string(now) +
                                   ")",
                               i + 1};
        log().Error(result_->message);
        return false;
      }
      ++nextHash_;
    }
    // With the last frame played, this same call goes on to write the verdict.
    if (next_ < replay_.frames.size()) return true;
  }
  const int winner = round->winner();
  // A winner of 0 is a draw and must not reach the index below; winner 2 reads sides[1].
  const std::string end = round->state() == framework::RoundState::FightOver
                              ? (winner == 0 ? std::string("a draw")
                                             : replay_.sides[static_cast<std::size_t>(winner - 1)].fighter + " wins")
                              : std::string("the fight was left before its end");
  // A fight left before its end still counts as ok, because ok is about the state agreeing and not
  // about who won.
  result_ = ReplayResult{true,
                         "the replay played " + std::to_string(replay_.frames.size()) + " frames; all " +
                             std::to_string(replay_.hashes.size()) + " stored hashes agree; " + end,
                         replay_.frames.size()};
  log().Info(result_->message);
  return false;
}

void ReplayPlayback::Inspect(engine::Inspector& in) const {
  in("framesPlayed", static_cast<std::int64_t>(next_));
  in("frames", static_cast<std::int64_t>(replay_.frames.size()));
  in("finished", result_.has_value());
  // False until a result exists, not only after a failed replay.
  in("ok", result_ && result_->ok);
}

// Runs without waiting between frames, so the call returns when the replay is finished or has
// failed.
ReplayResult PlayReplay(engine::Engine& engine, const framework::Replay& replay) {
  ReplayResult refused;
  ReplayPlayback* playback = StartReplay(engine, replay, refused);
  if (!playback) return refused;
  while (playback->PlayFrame()) {
  }
  // Every false from PlayFrame comes with result_ set, so there is a value to read here.
  return *playback->result();
}

}  // namespace content
