/*
 * Plays a scripted fight to get a replay with known content. The header goes through StartReplayOn
 * first, so the fight begins just as a playback of the finished recording would. The loop then
 * picks both sides' buttons, plays them on the round with PlayReplayFrame and stores the same
 * pair, with a checksum at intervals.
 */
#include "content/fight/RecordedFights.h"

#include <cstdio>
#include <memory>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "engine/Scene.h"

namespace content {

RecordedFight RecordOneSidedFight(int attacker, std::size_t maxFrames, const std::string& version, int computerSide,
                                  framework::FightRules rules) {
  framework::Replay header;
  header.version = version;
  header.rules = rules;
  header.inputs = framework::ReplayInputs::Buttons;
  header.sides[0].fighter = "Vela";
  header.sides[1].fighter = "Mirou";
  if (computerSide == 1 || computerSide == 2) header.sides[static_cast<std::size_t>(computerSide - 1)].computer = true;
  engine::Engine engine(std::make_unique<engine::VirtualClock>(60));
  engine::Scene& scene = engine.CreateScene("recorded fight");
  auto& root = scene.CreateObject(framework::FightFramework::kObjectName);
  auto& fw = root.AddComponent<framework::FightFramework>();
  ReplayResult refused;
  // Only the set-up is wanted from the playback, which holds no frames; the loop below steps the
  // round itself.
  if (!StartReplayOn(fw, header, root, refused)) return {header, 0};
  auto* round = scene.FindComponent<framework::FightRound>();
  if (!round) return {header, 0};
  RecordedFight out{header, 0};
  framework::LockstepButtons held;
  std::size_t overFor = 0;
  for (std::size_t i = 0; i < maxFrames && overFor < 30; ++i) {
    std::uint16_t a = 0, b = 0;
    if (attacker == 0) {
      framework::LockstepButtons step;
      // Frames 0 to 39 walk -1 and 40 to 79 walk 1, with the other side mirrored.
      step.walk = (i / 40) % 2 ? 1 : -1;
      a = framework::PackButtons(step);
      step.walk = -step.walk;
      b = framework::PackButtons(step);
    } else {
      const float gap = round->fighter2->transform().position().x - round->fighter1->transform().position().x;
      // Walking stops at a gap of 0.9 or less, and only then are blows struck, on frame indices
      // divisible by 12.
      held.walk = gap > 0.9f ? (attacker == 1 ? 1 : -1) : 0;
      if (held.walk == 0 && i % 12 == 0) {
        held.attack = framework::ButtonPress::Button1;
        ++held.attackCount;
      }
      const std::uint16_t bits = framework::PackButtons(held);
      a = attacker == 1 ? bits : 0;
      b = attacker == 1 ? 0 : bits;
    }
    round->PlayReplayFrame(framework::ReplayInputs::Buttons, a, b);
    out.replay.frames.push_back({a, b});
    // Counted after the push, so a hash carries the 1-based frame number that PlayFrame compares
    // with.
    const std::size_t n = out.replay.frames.size();
    if (n % framework::Replay::kHashEvery == 0)
      out.replay.hashes.emplace_back(static_cast<std::uint32_t>(n), round->StateChecksum());
    // Thirty such frames end the loop; attacker 0 never counts them.
    if (attacker != 0 && round->state() == framework::RoundState::FightOver) ++overFor;
  }
  if (round->state() == framework::RoundState::FightOver) out.winner = round->winner();
  return out;
}

}  // namespace content
