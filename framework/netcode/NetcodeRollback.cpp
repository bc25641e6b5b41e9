#include <algorithm>

#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/netcode/NetcodeSession.h"

// The fight with rollback: one's own inputs after the rollback delay, the
// other side's predicted, every frame's start saved, and a wrong prediction
// taken back and simulated again. The menus' part of a frame runs once it is
// confirmed, as in lockstep.
namespace framework {

void NetcodeSession::SwitchToRollback(engine::Component& simulation) {
  if (!game_.running || game_.rollbackMode) return;
  if (dynamic_cast<RollbackSimulation*>(&simulation) == nullptr) {
    log().Error("NetcodeSession: " + simulation.name() + " cannot run with rollback");
    return;
  }
  game_.simulation = engine::Ref<engine::Component>(simulation);
  rollbackInputDelay = std::clamp(rollbackInputDelay, 0, kMaxInputDelay);
  game_.switchPending = true;
}

RollbackSimulation* NetcodeSession::simulation() const {
  return dynamic_cast<RollbackSimulation*>(game_.simulation.get());
}

bool NetcodeSession::waitingForOtherPlayer() const {
  const FightFramework* fw = game_.framework.get();
  const int fps = fw ? std::max(fw->config.fps, 1) : 50;
  if (game_.rollbackMode && game_.backend && game_.backend->Reconnecting()) return true;
  return game_.rollbackMode && game_.waitSteps >= static_cast<int>(waitingMessageSeconds * fps + 0.5);
}

const char* NetcodeSession::waitingText() const {
  const MultiplayerBackend* b = game_.backend.get();
  if (b && b->Reconnecting()) return kRejoiningText;
  const FightFramework* fw = game_.framework.get();
  const int fps = fw ? std::max(fw->config.fps, 1) : 50;
  if (b && b->RejoinWindowSeconds() > 0 &&
      game_.stepsSinceReceive >= static_cast<int>(reconnectingMessageSeconds * fps + 0.5))
    return kReconnectingText;
  return kWaitingText;
}

double NetcodeSession::silenceTimeoutSeconds() const {
  const MultiplayerBackend* b = game_.backend.get();
  const double window = b ? b->RejoinWindowSeconds() : 0;
  return window > 0 ? std::max(rollbackTimeoutSeconds, window + kRejoinMarginSeconds) : rollbackTimeoutSeconds;
}

FrameInput NetcodeSession::RemoteFor(std::int64_t frame) {
  if (frame < game_.remoteHorizon && game_.remote.Has(frame)) return game_.remote.Get(frame);
  FrameInput guess = game_.lastRemote;
  game_.predicted.Put(frame, guess.buttons);
  return guess;
}

int NetcodeSession::LocalAdvantage() const {
  if (!game_.rollbackMode) return 0;
  // Where the other side is now, as far as we can tell: its latest frame,
  // plus the way its message travelled.
  const FightFramework* fw = game_.framework.get();
  const int fps = fw ? std::max(fw->config.fps, 1) : 50;
  const std::int64_t travel =
      game_.backend ? (std::max<std::int64_t>(game_.backend->GetLastPing(), 0) * fps + 1000) / 2000 : 0;
  return static_cast<int>(std::clamp<std::int64_t>(game_.simFrame - (game_.remoteFrame + travel), -1000, 1000));
}

bool NetcodeSession::SlowDown() {
  // Both sides' views together: a peer running ahead finds itself ahead by
  // as much as the other finds itself behind, whatever the latency's error.
  const int ahead = (LocalAdvantage() - game_.remoteAdvantage) / 2;
  // Ahead by a frame or more: one step without a frame, now and then, until even.
  if (ahead < 1 || game_.stepsRun - game_.lastSlowdownStep < 3) return false;
  game_.lastSlowdownStep = game_.stepsRun;
  ++game_.stats.slowdowns;
  return true;
}

void NetcodeSession::Resimulate() {
  const std::int64_t from = *game_.firstWrong;
  game_.firstWrong.reset();
  RollbackSimulation* sim = simulation();
  if (!sim || from >= game_.simFrame) return;
  if (from < game_.confirmedFrame || !sim->LoadFrame(from)) {
    log().Error("NetcodeSession: frame " + std::to_string(from) + " is no longer saved; the fights have parted");
    desynced_ = true;
    return;
  }
  sim->BeginResimulation(from);
  const engine::Ref<NetcodeSession> self(*this);
  for (std::int64_t f = from; f < game_.simFrame; ++f) {
    if (f > from) sim->SaveFrame(f);
    FG_ASSERT(game_.local.Has(f), "a frame simulated again reads our values from its own slot");
    const auto [p1, p2] = BySide(game_.local.Get(f), RemoteFor(f));
    sim->SimulateFrame(f, p1, p2);
    if (!self || !game_.running) return;
  }
  sim->EndResimulation();
  ++game_.stats.rollbacks;
  game_.stats.framesResimulated += game_.simFrame - from;
  game_.stats.deepest = std::max(game_.stats.deepest, game_.simFrame - from);
  game_.windowDeepest = std::max(game_.windowDeepest, game_.simFrame - from);
}

bool NetcodeSession::RunConfirmedFrame() {
  const std::int64_t c = game_.confirmedFrame;
  FG_ASSERT(c < game_.simFrame, "a frame is confirmed only once it has been simulated");
  FG_ASSERT(game_.local.Has(c) && game_.remote.Has(c),
            "a confirmed frame reads both sides' values from slots tagged with it");
  const auto [p1, p2] = BySide(game_.local.Get(c), game_.remote.Get(c));
  const engine::Ref<NetcodeSession> self(*this);
  // The menus' part of the frame, as in lockstep.
  RunMenuPart(p1, p2, self);
  if (!self || !game_.running) return false;
  game_.history.Put(c, {p1.buttons, p2.buttons});
  game_.confirmedFrame = c + 1;
  // The fight after frame c: saved as the start of c + 1, or the state now.
  std::uint32_t hash = 0;
  if (RollbackSimulation* sim = simulation()) {
    const auto saved =
        game_.confirmedFrame < game_.simFrame ? sim->SavedHash(game_.confirmedFrame) : std::optional<std::uint32_t>();
    hash = saved ? *saved : sim->CurrentHash();
  }
  game_.localChecks.Put(game_.confirmedFrame, hash);
  if (const auto remote = game_.remoteChecks.Find(game_.confirmedFrame)) CompareChecksum(game_.confirmedFrame, *remote);
  OnFrameRun.Raise(c, p1, p2);
  if (!self || !game_.running) return false;
  OnFrameConfirmed.Raise(c, hash);
  return self && game_.running;
}

void NetcodeSession::RollbackStep() {
  const engine::Ref<NetcodeSession> self(*this);
  ++game_.stepsRun;
  ++game_.stepsSinceReceive;
  const int fps = std::max(game_.framework->config.fps, 1);
  const double timeout = silenceTimeoutSeconds();
  const auto timeoutSteps = static_cast<int>(timeout * fps + 0.5);
  if (game_.stepsSinceReceive > timeoutSteps)
    return TimeOut("nothing heard from the other player for " + engine::FormatNumber(timeout) + " s");
  if (game_.mismatch) WriteDesyncReport();
  if (game_.desyncEndStep) {
    // The fight stands still; our hashes go on travelling a little longer,
    // so that the other peer sees the mismatch too and reports it.
    if (game_.stepsRun >= *game_.desyncEndStep) return EndOnDesync();
    SendInputs();
    return;
  }
  // 1. Inputs that arrived since the last step and differ from the prediction.
  if (game_.firstWrong) Resimulate();
  if (!self || !game_.running) return;
  // 2. Frames whose inputs are all known now run their confirmed part.
  while (game_.confirmedFrame < game_.simFrame && game_.confirmedFrame < game_.remoteHorizon &&
         game_.confirmedFrame < game_.localHorizon)
    if (!RunConfirmedFrame()) return;
  // 3. One frame ahead, unless the window is full or this side runs ahead.
  if (game_.simFrame - game_.remoteHorizon >= kPredictionWindow) {
    if (game_.waitSteps == 0) ++game_.stats.waits;
    if (++game_.waitSteps == static_cast<int>(waitingMessageSeconds * fps + 0.5)) log().Info(waitingText());
    if (game_.waitSteps > timeoutSteps)
      return TimeOut("the other player's inputs stopped for " + engine::FormatNumber(timeout) + " s");
  } else if (!SlowDown()) {
    game_.waitSteps = 0;
    DeclareLocalFramesBelow(game_.simFrame + rollbackInputDelay + 1);
    const std::int64_t f = game_.simFrame;
    if (RollbackSimulation* sim = simulation()) {
      sim->SaveFrame(f);
      FG_ASSERT(game_.local.Has(f), "a frame simulated ahead reads our values from its own slot");
      const auto [p1, p2] = BySide(game_.local.Get(f), RemoteFor(f));
      sim->SimulateFrame(f, p1, p2);
      if (!self || !game_.running) return;
    }
    game_.simFrame = f + 1;
  }
  FG_ASSERT(game_.confirmedFrame <= game_.simFrame, "no frame is confirmed before it is simulated");
  SendInputs();
}

}  // namespace framework
