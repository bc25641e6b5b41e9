#include <algorithm>

#include "engine/Assert.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/StateHash.h"
#include "framework/netcode/NetcodeSession.h"

// Lockstep: a frame runs once both sides' values for it are known, and both
// peers fold a checksum of their state after it into a running value.
namespace framework {

void NetcodeSession::LockstepStep() {
  // A service that keeps a dropped player's seat is waited on as long.
  const int fps = std::max(game_.framework->config.fps, 1);
  const double window = game_.backend->RejoinWindowSeconds();
  const int timeoutSteps =
      window > 0 ? std::max(disconnectTimeoutSteps, static_cast<int>((window + kRejoinMarginSeconds) * fps + 0.5))
                 : disconnectTimeoutSteps;
  if (++game_.stepsSinceReceive > timeoutSteps) {
    log().Warning("NetcodeSession: nothing heard from the other player for " + std::to_string(timeoutSteps) +
                  " steps; leaving the match");
    ForceDisconnection();
    return;
  }
  ++game_.stepsRun;
  // Frames are paced by the steps, not by the frames run: both sides keep
  // declaring one frame per step, so a frame that had to wait for a lost
  // message is made up for in a later step (as far as both sides' values are
  // known) instead of delaying every frame after it. A long wait is not made
  // up beyond kMaxFramesBehind frames.
  if (game_.minLag && game_.stepsRun - game_.simFrame - *game_.minLag > kMaxFramesBehind)
    game_.minLag = game_.stepsRun - game_.simFrame - kMaxFramesBehind;
  for (int k = 0; k < std::max(maxFramesPerStep, 1); ++k) {
    if (k > 0 && ClockFrame() <= game_.simFrame) break;  // never faster than the clock
    if (!RunFrame()) break;
    if (!game_.running) return;
    if (game_.rollbackMode) break;  // the fight runs from the next step on
  }
  if (game_.simFrame > 0 && !game_.minLag) game_.minLag = game_.stepsRun - game_.simFrame;
  // Declared after the frames have run, so that buttons set while a frame
  // runs go into the frame declared right after it.
  DeclareLocalFramesBelow(ClockFrame() + game_.inputDelay);
  SendInputs();
}

std::int64_t NetcodeSession::ClockFrame() const {
  // Until the first frame has run, the frames run are the only clock.
  return game_.minLag ? std::max(game_.simFrame, game_.stepsRun - *game_.minLag) : game_.simFrame;
}

// The menus' part of a frame: the synchronized clock, both sides' options and
// the screen's fixed step. Each call may change the screen (a delayed leave)
// or end the game, so `self` is tested between them.
void NetcodeSession::RunMenuPart(const FrameInput& p1, const FrameInput& p2, const engine::Ref<NetcodeSession>& self) {
  FightFramework& fw = *game_.framework;
  fw.AdvanceSynchronizedClock();
  auto deliver = [&](const FrameInput& in, int side) {
    if (!game_.running || !in.option) return;
    if (FrameworkScreen* s = fw.currentScreen(); s && s->isActiveAndEnabled()) s->SelectOption(*in.option, side);
  };
  if (game_.running) deliver(p1, 1);
  if (self && game_.running) deliver(p2, 2);
  if (self && game_.running) fw.ScreenFixedUpdate();
}

bool NetcodeSession::RunFrame() {
  if (game_.remoteHorizon <= game_.simFrame || game_.localHorizon <= game_.simFrame) return false;
  FG_ASSERT(game_.local.Has(game_.simFrame) && game_.remote.Has(game_.simFrame),
            "a frame runs with both sides' values from slots tagged with it");
  const FrameInput mine = game_.local.Get(game_.simFrame);
  const FrameInput theirs = game_.remote.Get(game_.simFrame);
  const auto [p1, p2] = BySide(mine, theirs);
  FightFramework& fw = *game_.framework;
  const engine::Ref<NetcodeSession> self(*this);

  RunMenuPart(p1, p2, self);
  if (self && game_.running && !game_.switchPending) fw.AdvanceFightClock();
  if (!self || !game_.running) return true;

  const std::int64_t frame = game_.simFrame++;
  // A running value: agreeing on the latest frame means agreeing on all before it.
  StateHash h;
  h.Int(game_.chain);
  h.Int(StateChecksum());
  game_.chain = h.value;
  game_.localChecks.Put(game_.simFrame, game_.chain);
  if (const auto remote = game_.remoteChecks.Find(game_.simFrame)) CompareChecksum(game_.simFrame, *remote);
  if (game_.switchPending) {
    game_.switchPending = false;
    game_.rollbackMode = true;
    game_.confirmedFrame = game_.simFrame;
    game_.lastRemote = theirs;
    game_.lastRemote.option.reset();
    log().Info("NetcodeSession: the fight runs with rollback from frame " + std::to_string(game_.simFrame) +
               ", input delay " + std::to_string(rollbackInputDelay) + " frames");
  }
  OnFrameRun.Raise(frame, p1, p2);
  return true;
}

std::uint32_t NetcodeSession::StateChecksum() const {
  StateHash h;
  const FightFramework* fw = game_.framework.get();
  if (!fw) return 0;
  h.Int(static_cast<std::int64_t>(fw->gameMode));
  h.Int(static_cast<std::int64_t>(fw->currentScreenId()));
  h.Int(fw->synchronizedFrame() - game_.syncBase);
  for (int side : {1, 2}) {
    h.Int(fw->GetCharacterIndex(side));
    h.Int(fw->GetCostumeIndex(side));
    h.Int(fw->GetUseWeapon(side) ? 1 : 0);
    h.Text(DisplayName(fw->GetPlayer(side)));
  }
  if (const auto* source = dynamic_cast<const StateChecksumSource*>(fw->currentScreen()))
    h.Int(source->StateChecksum());
  for (const auto& ref : game_.checksumSources)
    if (const auto* source = dynamic_cast<const StateChecksumSource*>(ref.get())) h.Int(source->StateChecksum());
  return h.value;
}

}  // namespace framework
