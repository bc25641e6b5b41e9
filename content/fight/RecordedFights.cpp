#include "content/fight/RecordedFights.h"

#include <memory>

#include "content/fight/FightContent.h"
#include "engine/Engine.h"
#include "engine/Scene.h"

namespace content {

RecordedFight RecordOneSidedFight(int attacker, std::size_t maxFrames, const std::string& version) {
  framework::Replay header;
  header.version = version;
  header.inputs = framework::ReplayInputs::Buttons;
  header.sides[0].fighter = "Vela";
  header.sides[1].fighter = "Mirou";
  engine::Engine engine(std::make_unique<engine::VirtualClock>(60));
  ReplayResult refused;
  if (!StartReplay(engine, header, refused)) return {header, 0};
  auto* round = engine.activeScene()->FindComponent<framework::FightRound>();
  if (!round) return {header, 0};
  RecordedFight out{header, 0};
  framework::LockstepButtons held;
  std::size_t overFor = 0;
  for (std::size_t i = 0; i < maxFrames && overFor < 30; ++i) {
    held.walk = attacker == 1 ? 1 : -1;
    if (i % 12 == 0) {
      held.attack = framework::ButtonPress::Button1;
      ++held.attackCount;
    }
    const std::uint16_t bits = framework::PackButtons(held);
    const std::uint16_t a = attacker == 1 ? bits : 0, b = attacker == 1 ? 0 : bits;
    round->PlayReplayFrame(framework::ReplayInputs::Buttons, a, b);
    out.replay.frames.push_back({a, b});
    const std::size_t n = out.replay.frames.size();
    if (n % framework::Replay::kHashEvery == 0)
      out.replay.hashes.emplace_back(static_cast<std::uint32_t>(n), round->StateChecksum());
    if (round->state() == framework::RoundState::FightOver) ++overFor;
  }
  if (round->state() == framework::RoundState::FightOver) out.winner = round->winner();
  return out;
}

}  // namespace content
