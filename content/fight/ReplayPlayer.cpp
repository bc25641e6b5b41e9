#include <string>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"

namespace content {

ReplayResult PlayReplay(engine::Engine& engine, const framework::Replay& replay) {
  const auto roster = FightRoster();
  auto find = [&roster](const std::string& name) -> framework::FighterDefinitionPtr {
    for (const auto& f : roster)
      if (f && f->characterName == name) return f;
    return nullptr;
  };
  // Everything is checked before anything runs.
  for (int side : {1, 2}) {
    const framework::ReplaySide& s = replay.sides[static_cast<std::size_t>(side - 1)];
    const auto fighter = find(s.fighter);
    if (!fighter) return {false, "the replay names a fighter this game does not have: " + s.fighter, 0};
    if (s.costume >= static_cast<int>(fighter->alternativeCostumes.size()))
      return {false, "the replay names a costume " + s.fighter + " does not have", 0};
  }
  engine::Scene& scene = engine.CreateScene("replay");
  auto& fw = scene.CreateObject(framework::FightFramework::kObjectName).AddComponent<framework::FightFramework>();
  fw.config.versusModeCharacters = roster;
  for (int side : {1, 2}) {
    const framework::ReplaySide& s = replay.sides[static_cast<std::size_t>(side - 1)];
    fw.SetPlayer(side, find(s.fighter));
    fw.SetCostumeIndex(side, s.costume);
    fw.SetUseWeapon(side, s.weapon);
    for (std::size_t i = 0; i < roster.size(); ++i)
      if (roster[i]->characterName == s.fighter) fw.SetCharacterIndex(side, static_cast<int>(i));
  }
  FightOptions options;
  // A network fight's sides take their commands from the recorded buttons.
  const bool buttons = replay.inputs == framework::ReplayInputs::Buttons;
  options.p1Input = replay.sides[0].computer && !buttons ? framework::FighterInput::Computer : framework::FighterInput::None;
  options.p2Input = replay.sides[1].computer && !buttons ? framework::FighterInput::Computer : framework::FighterInput::None;
  framework::FightRound* round = BeginFight(fw, options);
  if (!round) return {false, "the replay's fight cannot start", 0};
  round->recordReplay = false;
  if (buttons)
    for (auto* f : {round->fighter1.get(), round->fighter2.get()}) f->input = framework::FighterInput::Network;
  fw.RestoreFightClock(replay.clockBefore);
  std::size_t next = 0;
  for (std::size_t i = 0; i < replay.frames.size(); ++i) {
    round->PlayReplayFrame(replay.inputs, replay.frames[i][0], replay.frames[i][1]);
    if (next < replay.hashes.size() && replay.hashes[next].first == i + 1) {
      const std::uint32_t now = round->StateChecksum();
      if (now != replay.hashes[next].second)
        return {false,
                "the replay's state differs at frame " + std::to_string(i + 1) + " (stored " +
                    std::to_string(replay.hashes[next].second) + ", played " + std::to_string(now) + ")",
                i + 1};
      ++next;
    }
  }
  const int winner = round->winner();
  std::string end = round->state() == framework::RoundState::FightOver
                        ? (winner == 0 ? std::string("a draw") : replay.sides[static_cast<std::size_t>(winner - 1)].fighter + " wins")
                        : std::string("the fight was left before its end");
  return {true,
          "the replay played " + std::to_string(replay.frames.size()) + " frames; all " + std::to_string(replay.hashes.size()) +
              " stored hashes agree; " + end,
          replay.frames.size()};
}

}  // namespace content
