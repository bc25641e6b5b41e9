#include "framework/netcode/NetcodeSession.h"

#include <algorithm>
#include <string>

#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"

// The session's start and reset, its steps, and the messages it sends and
// receives. Lockstep frames, the fight's rollback and the end of a game have
// files of their own.
namespace framework {

int NetcodeSession::InputDelayFor(std::int32_t roundTripMs, int framesPerSecond) {
  const std::int64_t rtt = std::max<std::int32_t>(roundTripMs, 0);
  const std::int64_t fps = std::max(framesPerSecond, 1);
  // rtt / 2 / (1000 / fps), rounded up, in whole numbers.
  const std::int64_t frames = (rtt * fps + 1999) / 2000;
  return static_cast<int>(std::clamp<std::int64_t>(frames + 1, kMinInputDelay, kMaxInputDelay));
}

void NetcodeSession::Begin(MultiplayerBackend& backend, FightFramework& framework, int localPlayer) {
  Reset();
  // What the last game ended with stays readable until the next one begins.
  desynced_ = false;
  desyncReport_.clear();
  if (localPlayer != 1 && localPlayer != 2) {
    log().Warning("NetcodeSession: side " + std::to_string(localPlayer) + " cannot play a network game");
    return;
  }
  game_.backend = backend;
  game_.framework = framework;
  game_.localPlayer = localPlayer;
  game_.linked = backend.IsConnected();
  // A remote peer is present once the backend counts a connection; alone,
  // the smallest delay is as good as any.
  game_.inputDelay =
      backend.Connections() >= 1 ? InputDelayFor(backend.GetLastPing(), framework.config.fps) : kMinInputDelay;
  if (const auto* settings = engine().Service<NetcodeSettings>()) rollbackInputDelay = settings->inputDelay;
  rollbackInputDelay = std::clamp(rollbackInputDelay, 0, kMaxInputDelay);
  game_.messageSubscription =
      backend.OnMessageReceived.Subscribe([this](const MessageBytes& bytes) { Receive(bytes); });
  framework.externalSynchronizedClock = true;
  // The peers' clocks started with their own scenes; only frames since the
  // session began are the same on both.
  game_.syncBase = framework.synchronizedFrame();
  game_.running = true;
  log().Info("NetcodeSession: network game as side " + std::to_string(localPlayer) + ", input delay " +
             std::to_string(game_.inputDelay) + " frames");
}

void NetcodeSession::Reset() {
  // What both sides keep of the game is settled before anything is forgotten.
  if (game_.running) {
    const engine::Ref<NetcodeSession> self(*this);
    SettleEnd();
    if (!self) return;
  }
  if (auto* b = game_.backend.get(); b && game_.messageSubscription)
    b->OnMessageReceived.Unsubscribe(game_.messageSubscription);
  if (auto* f = game_.framework.get(); f && game_.running) f->externalSynchronizedClock = false;
  game_ = Game{};
}

void NetcodeSession::ForceDisconnection() {
  MultiplayerBackend* b = game_.backend.get();
  Reset();
  if (!b) return;
  if (b->IsServer())
    b->DestroyMatch();
  else if (b->IsClient())
    b->DisconnectFromMatch();
}

bool NetcodeSession::RequestOption(int player, std::int8_t value) {
  if (!game_.running || player != game_.localPlayer) return false;
  game_.pending.push_back(value);
  return true;
}

void NetcodeSession::FixedUpdate() {
  if (!game_.running) return;
  if (!game_.backend || !game_.framework) {
    Reset();
    return;
  }
  if (TransportLost()) return TimeOut(kTransportLostText);
  const engine::Ref<NetcodeSession> self(*this);
  if (game_.rollbackMode)
    RollbackStep();
  else
    LockstepStep();
  if (self && game_.running) CountFigures();
}

void NetcodeSession::CountFigures() {
  const int fps = game_.framework ? std::max(game_.framework->config.fps, 1) : 50;
  if (++game_.figureSteps < fps) return;
  LinkFigures& f = game_.figures;
  f.pingMs = game_.backend ? std::max<std::int32_t>(game_.backend->GetLastPing(), 0) : 0;
  f.frameAdvantage = LocalAdvantage();
  f.rollbackDepth = game_.windowDeepest;
  f.bytesPerSecondSent = game_.windowSent * fps / game_.figureSteps;
  f.bytesPerSecondReceived = game_.windowReceived * fps / game_.figureSteps;
  game_.figureSteps = 0;
  game_.windowDeepest = game_.windowSent = game_.windowReceived = 0;
}

std::string NetcodeSession::FiguresText(const LinkFigures& f) {
  const std::int64_t bytes = f.bytesPerSecondSent + f.bytesPerSecondReceived;
  // One decimal of kilobytes, in whole numbers: the same text on every machine.
  const std::int64_t tenths = (bytes + 50) / 100;
  return "Ping " + std::to_string(f.pingMs) + " ms  " + (f.frameAdvantage > 0 ? "+" : "") +
         std::to_string(f.frameAdvantage) + " f  rollback " + std::to_string(f.rollbackDepth) + "  " +
         std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " kB/s";
}

bool NetcodeSession::TransportLost() {
  if (game_.backend->IsConnected()) {
    game_.linked = true;
    return false;
  }
  return game_.linked;
}

void NetcodeSession::Update() {
  // A second copy in every engine frame while the other peer has not
  // acknowledged everything: a lost message then costs part of a step, not a whole one.
  if (!game_.running || !game_.backend || !game_.framework) return;
  if (TransportLost()) return TimeOut(kTransportLostText);
  if (game_.remoteAcked < game_.localHorizon) SendInputs();
}

void NetcodeSession::DeclareLocalFramesBelow(std::int64_t end) {
  // A full ring waits for the other side to take what it holds.
  while (game_.localHorizon < end && !LocalRingFull()) {
    FrameInput in;
    in.buttons = localButtonsSource ? localButtonsSource() : game_.localButtons;
    if (!game_.pending.empty()) {
      in.option = game_.pending.front();
      game_.pending.pop_front();
    }
    game_.local.Put(game_.localHorizon++, in);
  }
}

std::pair<FrameInput, FrameInput> NetcodeSession::BySide(const FrameInput& mine, const FrameInput& theirs) const {
  return game_.localPlayer == 1 ? std::pair(mine, theirs) : std::pair(theirs, mine);
}

void NetcodeSession::SendInputs() {
  LockstepMessage& m = outgoing_;
  m.ack = game_.remoteHorizon;
  m.firstFrame = game_.remoteAcked;
  m.inputs.clear();
  m.inputs.reserve(kMaxFramesPerMessage);
  const std::int64_t last =
      std::min<std::int64_t>(game_.localHorizon, game_.remoteAcked + static_cast<std::int64_t>(kMaxFramesPerMessage));
  for (std::int64_t f = game_.remoteAcked; f < last; ++f) {
    FG_ASSERT(game_.local.Has(f), "our values not yet acknowledged are still in slots tagged with their frames");
    m.inputs.push_back(game_.local.Get(f));
  }
  m.checksumFrame = 0;
  m.checksum = 0;
  if (game_.desyncWord) {
    // Apart, the word's own frame and hash are the only ones that still matter.
  } else if (game_.rollbackMode) {
    // Only confirmed frames are compared, never predicted ones.
    if (const auto check = game_.localChecks.Find(game_.confirmedFrame)) {
      m.checksumFrame = game_.confirmedFrame;
      m.checksum = *check;
    }
  } else {
    m.checksumFrame = game_.simFrame;
    m.checksum = game_.chain;
  }
  m.frame = game_.simFrame;
  m.advantage = static_cast<std::int8_t>(std::clamp(LocalAdvantage(), -100, 100));
  m.confirmed = confirmedFrame();
  m.leavingAt = game_.leavingAt;
  m.desync = game_.desyncWord;
  EncodeLockstepMessage(m, sendBuffer_);
  if (game_.backend->SendNetworkMessage(sendBuffer_)) game_.windowSent += static_cast<std::int64_t>(sendBuffer_.size());
}

void NetcodeSession::Receive(const MessageBytes& bytes) {
  if (!game_.running) return;
  incoming_.inputs.reserve(kMaxFramesPerMessage);
  if (!DecodeLockstepMessage(bytes, game_.simFrame, incoming_)) {
    log().Warning("NetcodeSession: dropped a message that is not a lockstep message (" + std::to_string(bytes.size()) +
                  " bytes)");
    return;
  }
  const LockstepMessage* m = &incoming_;
  game_.stepsSinceReceive = 0;
  game_.windowReceived += static_cast<std::int64_t>(bytes.size());
  // It cannot have confirmed frames whose values of ours it lacks.
  game_.remoteConfirmed = std::max(game_.remoteConfirmed, std::min(m->confirmed, game_.localHorizon));
  if (m->leavingAt && !game_.remoteLeavesAt) {
    game_.remoteLeavesAt = std::min(*m->leavingAt, game_.remoteConfirmed);
    log().Info("NetcodeSession: the other player leaves; both keep the frames below " +
               std::to_string(*game_.remoteLeavesAt));
  }
  const std::int64_t knownBefore = game_.remoteHorizon;
  if (m->ack > game_.remoteAcked) game_.remoteAcked = std::min(m->ack, game_.localHorizon);
  // Our own values stay until the other side has them and, with rollback,
  // until no resimulation can need them (LocalKeepFrom): the ring never
  // declares a frame over one still kept.
  if (m->frame > game_.remoteFrame) {
    game_.remoteFrame = m->frame;
    game_.remoteFrameStep = game_.stepsRun;
    game_.remoteAdvantage = m->advantage;
  }
  for (std::size_t i = 0; i < m->inputs.size(); ++i) {
    const std::int64_t frame = m->firstFrame + static_cast<std::int64_t>(i);
    if (frame < game_.remoteHorizon) continue;  // a repeat of what we know
    if (frame > game_.remoteHorizon || frame >= game_.simFrame + kLookAhead) break;
    game_.remote.Put(frame, m->inputs[i]);
    ++game_.remoteHorizon;
    if (!game_.rollbackMode) continue;
    game_.lastRemote = m->inputs[i];
    game_.lastRemote.option.reset();
    // A frame already run on a prediction that turns out otherwise: back to it.
    const std::uint16_t* guess = game_.predicted.Find(frame);
    if (frame < game_.simFrame && guess && *guess != m->inputs[i].buttons)
      game_.firstWrong = game_.firstWrong ? std::min(*game_.firstWrong, frame) : frame;
  }
  if (m->checksumFrame > 0) CompareChecksum(m->checksumFrame, m->checksum);
  if (m->desync) HearDesync(*m->desync);
  // New values are acknowledged at once, and our own unacknowledged values
  // travel again with the acknowledgement.
  if (game_.remoteHorizon > knownBefore && game_.running && game_.backend) SendInputs();
}

void NetcodeSession::AddChecksumSource(engine::Component& source) {
  std::erase_if(game_.checksumSources, [](const engine::Ref<engine::Component>& r) { return !r; });
  if (dynamic_cast<const StateChecksumSource*>(&source) == nullptr) {
    log().Error("NetcodeSession: " + source.name() + " offers no state checksum");
    return;
  }
  for (const auto& r : game_.checksumSources)
    if (r.get() == &source) return;
  game_.checksumSources.push_back(engine::Ref<engine::Component>(source));
}

void NetcodeSession::Inspect(engine::Inspector& in) const {
  in("running", game_.running);
  in("localPlayer", game_.localPlayer);
  in("inputDelay", game_.inputDelay);
  in("currentFrame", game_.simFrame);
  in("desynchronized", desynced_);
  in("leaveAgreed", game_.leaveAgreed);
  in("rollback", game_.rollbackMode);
  in("confirmedFrame", confirmedFrame());
  in("effectiveInputDelay", effectiveInputDelay());
  in("rollbacks", game_.stats.rollbacks);
  in("deepestRollback", game_.stats.deepest);
  in("waitingForOtherPlayer", waitingForOtherPlayer());
  in("waitingText", std::string(waitingText()));
  in("ping", game_.figures.pingMs);
  in("frameAdvantage", game_.figures.frameAdvantage);
  in("rollbackDepth", game_.figures.rollbackDepth);
  in("bytesPerSecondSent", game_.figures.bytesPerSecondSent);
  in("bytesPerSecondReceived", game_.figures.bytesPerSecondReceived);
}

}  // namespace framework
