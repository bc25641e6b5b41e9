#include "framework/netcode/NetcodeSession.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "engine/Engine.h"
#include "engine/Inspector.h"
#include "engine/Log.h"
#include "framework/FightFramework.h"
#include "framework/StateHash.h"
#include "framework/Types.h"

namespace framework {

namespace {

constexpr std::uint8_t kVersion = 3;
constexpr std::int64_t kLookAhead = 256;  // remote frames accepted beyond the next one to run
constexpr std::size_t kMaskBytes = (NetcodeSession::kMaxFramesPerMessage + 7) / 8;

void PutU32(MessageBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class Reader {
 public:
  explicit Reader(const MessageBytes& b) : b_(b) {}
  bool U8(std::uint8_t& v) {
    if (pos_ + 1 > b_.size()) return false;
    v = b_[pos_++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (pos_ + 2 > b_.size()) return false;
    v = static_cast<std::uint16_t>(b_[pos_] | (b_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (pos_ + 4 > b_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  const MessageBytes& b_;
  std::size_t pos_ = 0;
};

// The full frame number closest to `near` whose low 32 bits are `wire`.
std::int64_t Unwrap(std::uint32_t wire, std::int64_t near) {
  const auto diff = static_cast<std::int32_t>(wire - static_cast<std::uint32_t>(near));
  return near + diff;
}


}  // namespace

void EncodeLockstepMessage(const LockstepMessage& m, MessageBytes& out) {
  const std::size_t count = std::min(m.inputs.size(), NetcodeSession::kMaxFramesPerMessage);
  const std::size_t maskBytes = (count + 7) / 8;
  out.clear();
  out.reserve(28 + 2 * maskBytes + 3 * count);
  out.push_back(kVersion);
  PutU32(out, static_cast<std::uint32_t>(m.ack));
  PutU32(out, static_cast<std::uint32_t>(m.firstFrame));
  out.push_back(static_cast<std::uint8_t>(count));
  // Presence masks first: most frames of a menu carry nothing.
  std::array<std::uint8_t, kMaskBytes> optionMask{}, buttonMask{};
  for (std::size_t i = 0; i < count; ++i) {
    if (m.inputs[i].option) optionMask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    if (m.inputs[i].buttons) buttonMask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  out.insert(out.end(), optionMask.begin(), optionMask.begin() + static_cast<std::ptrdiff_t>(maskBytes));
  out.insert(out.end(), buttonMask.begin(), buttonMask.begin() + static_cast<std::ptrdiff_t>(maskBytes));
  for (std::size_t i = 0; i < count; ++i)
    if (m.inputs[i].option) out.push_back(static_cast<std::uint8_t>(*m.inputs[i].option));
  for (std::size_t i = 0; i < count; ++i)
    if (const auto b = m.inputs[i].buttons) {
      out.push_back(static_cast<std::uint8_t>(b & 0xff));
      out.push_back(static_cast<std::uint8_t>(b >> 8));
    }
  PutU32(out, static_cast<std::uint32_t>(m.checksumFrame));
  PutU32(out, m.checksum);
  PutU32(out, static_cast<std::uint32_t>(m.frame));
  out.push_back(static_cast<std::uint8_t>(m.advantage));
  // The confirmed frame as its distance below `frame` (within the window in a
  // fight): a distance cut at 255 understates it, which is the safe side.
  out.push_back(static_cast<std::uint8_t>(std::clamp<std::int64_t>(m.frame - m.confirmed, 0, 255)));
  out.push_back(m.leavingAt ? 1 : 0);
  if (m.leavingAt) PutU32(out, static_cast<std::uint32_t>(*m.leavingAt));
}

MessageBytes EncodeLockstepMessage(const LockstepMessage& m) {
  MessageBytes out;
  EncodeLockstepMessage(m, out);
  return out;
}

bool DecodeLockstepMessage(const MessageBytes& bytes, std::int64_t nearFrame, LockstepMessage& m) {
  Reader r(bytes);
  std::uint8_t version = 0, count = 0;
  std::uint32_t ack = 0, first = 0, checksumFrame = 0, checksum = 0, frame = 0;
  if (!r.U8(version) || version != kVersion || !r.U32(ack) || !r.U32(first) || !r.U8(count)) return false;
  if (count > NetcodeSession::kMaxFramesPerMessage) return false;
  const std::size_t maskBytes = (count + 7u) / 8u;
  std::array<std::uint8_t, kMaskBytes> optionMask{}, buttonMask{};
  for (std::size_t i = 0; i < maskBytes; ++i)
    if (!r.U8(optionMask[i])) return false;
  for (std::size_t i = 0; i < maskBytes; ++i)
    if (!r.U8(buttonMask[i])) return false;
  m.inputs.resize(count);
  std::fill(m.inputs.begin(), m.inputs.end(), FrameInput{});
  auto has = [](const std::array<std::uint8_t, kMaskBytes>& mask, std::size_t i) { return (mask[i / 8] >> (i % 8)) & 1u; };
  for (std::size_t i = 0; i < count; ++i)
    if (has(optionMask, i)) {
      std::uint8_t v = 0;
      if (!r.U8(v)) return false;
      m.inputs[i].option = static_cast<std::int8_t>(v);
    }
  for (std::size_t i = 0; i < count; ++i)
    if (has(buttonMask, i) && !r.U16(m.inputs[i].buttons)) return false;
  std::uint8_t advantage = 0, confirmedBelow = 0, leaving = 0;
  std::uint32_t leavingAt = 0;
  if (!r.U32(checksumFrame) || !r.U32(checksum) || !r.U32(frame) || !r.U8(advantage) || !r.U8(confirmedBelow) ||
      !r.U8(leaving) || leaving > 1 || (leaving && !r.U32(leavingAt)) || !r.AtEnd())
    return false;
  m.ack = Unwrap(ack, nearFrame);
  m.firstFrame = Unwrap(first, nearFrame);
  m.checksumFrame = Unwrap(checksumFrame, nearFrame);
  m.checksum = checksum;
  m.frame = Unwrap(frame, nearFrame);
  m.advantage = static_cast<std::int8_t>(advantage);
  m.confirmed = m.frame - confirmedBelow;
  m.leavingAt.reset();
  if (leaving) m.leavingAt = Unwrap(leavingAt, nearFrame);
  return m.ack >= 0 && m.firstFrame >= 0 && m.checksumFrame >= 0 && m.frame >= 0 && m.confirmed >= 0 &&
         (!m.leavingAt || *m.leavingAt >= 0);
}

std::optional<LockstepMessage> DecodeLockstepMessage(const MessageBytes& bytes, std::int64_t nearFrame) {
  LockstepMessage m;
  if (!DecodeLockstepMessage(bytes, nearFrame, m)) return std::nullopt;
  return m;
}

FrameInput NetcodeSession::Get(const InputRing& ring, std::int64_t frame) {
  const InputSlot& slot = ring[static_cast<std::size_t>(frame) % kInputSlots];
  return slot.frame == frame ? slot.input : FrameInput{};
}

bool NetcodeSession::Has(const InputRing& ring, std::int64_t frame) {
  return ring[static_cast<std::size_t>(frame) % kInputSlots].frame == frame;
}

void NetcodeSession::Put(InputRing& ring, std::int64_t frame, const FrameInput& input) {
  ring[static_cast<std::size_t>(frame) % kInputSlots] = {frame, input};
}

std::optional<std::uint32_t> NetcodeSession::Find(const std::array<CheckSlot, kCheckSlots>& ring, std::int64_t frame) {
  const CheckSlot& slot = ring[static_cast<std::size_t>(frame) % kCheckSlots];
  if (slot.frame != frame) return std::nullopt;
  return slot.value;
}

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
  backend_ = backend;
  framework_ = framework;
  localPlayer_ = localPlayer;
  // A remote peer is present once the backend counts a connection; alone,
  // the smallest delay is as good as any.
  inputDelay_ = backend.Connections() >= 1 ? InputDelayFor(backend.GetLastPing(), framework.config.fps) : kMinInputDelay;
  if (const auto* settings = engine().Service<NetcodeSettings>()) rollbackInputDelay = settings->inputDelay;
  rollbackInputDelay = std::clamp(rollbackInputDelay, 0, kMaxInputDelay);
  messageSubscription_ = backend.OnMessageReceived.Subscribe([this](const MessageBytes& bytes) { Receive(bytes); });
  framework.externalSynchronizedClock = true;
  // The peers' clocks started with their own scenes; only frames since the
  // session began are the same on both.
  syncBase_ = framework.synchronizedFrame();
  running_ = true;
  log().Info("NetcodeSession: network game as side " + std::to_string(localPlayer) + ", input delay " +
             std::to_string(inputDelay_) + " frames");
}

void NetcodeSession::EndGame() {
  std::int64_t end = 0;
  if (remoteLeavesAt_) {
    // The other side counted only frames we had confirmed too.
    end = std::min(*remoteLeavesAt_, confirmedFrame());
  } else {
    // The other side has confirmed these as well, and will have once it hears of them.
    end = std::min(confirmedFrame(), remoteConfirmed_);
    leavingAt_ = end;
    if (backend_ && framework_)
      for (int k = 0; k < kLeaveCopies; ++k) SendInputs();
    leavingAt_.reset();
  }
  log().Info("NetcodeSession: the game ends; both players keep its frames below " + std::to_string(end) +
             (remoteLeavesAt_ ? " (the other player's word)" : " (this side's word to the other player)"));
  OnGameEnds.Raise(end);
}

void NetcodeSession::SettleEnd() {
  if (!running_ || endSettled_) return;
  endSettled_ = true;
  EndGame();
}

void NetcodeSession::Reset() {
  // What both sides keep of the game is settled before anything is forgotten.
  if (running_) {
    const engine::Ref<NetcodeSession> self(*this);
    SettleEnd();
    if (!self) return;
  }
  endSettled_ = false;
  if (auto* b = backend_.get(); b && messageSubscription_) b->OnMessageReceived.Unsubscribe(messageSubscription_);
  if (auto* f = framework_.get(); f && running_) f->externalSynchronizedClock = false;
  messageSubscription_ = 0;
  backend_.reset();
  framework_.reset();
  running_ = false;
  localPlayer_ = 0;
  inputDelay_ = kMinInputDelay;
  simFrame_ = localHorizon_ = remoteAcked_ = remoteHorizon_ = 0;
  local_.fill({});
  checksumSources_.clear();
  remote_.fill({});
  pending_.clear();
  localButtons_ = 0;
  chain_ = 0;
  localChecks_.fill({});
  remoteChecks_.fill({});
  leaveAgreed_ = false;
  stepsSinceReceive_ = 0;
  stepsRun_ = 0;
  minLag_.reset();
  rollbackMode_ = switchPending_ = false;
  simulation_.reset();
  confirmedFrame_ = 0;
  firstWrong_.reset();
  lastRemote_ = {};
  predicted_.fill({-1, 0});
  remoteFrame_ = remoteFrameStep_ = lastSlowdownStep_ = 0;
  remoteAdvantage_ = 0;
  waitSteps_ = 0;
  stats_ = {};
  mismatch_.reset();
  desyncEndStep_.reset();
  lastAgreedFrame_ = 0;
  history_.fill({});
  remoteConfirmed_ = 0;
  remoteLeavesAt_.reset();
  leavingAt_.reset();
}

void NetcodeSession::ForceDisconnection() {
  MultiplayerBackend* b = backend_.get();
  Reset();
  if (!b) return;
  if (b->IsServer())
    b->DestroyMatch();
  else if (b->IsClient())
    b->DisconnectFromMatch();
}

bool NetcodeSession::RequestOption(int player, std::int8_t value) {
  if (!running_ || player != localPlayer_) return false;
  pending_.push_back(value);
  return true;
}

void NetcodeSession::FixedUpdate() {
  if (!running_) return;
  if (!backend_ || !framework_) {
    Reset();
    return;
  }
  if (rollbackMode_) {
    RollbackStep();
    return;
  }
  if (++stepsSinceReceive_ > disconnectTimeoutSteps) {
    log().Warning("NetcodeSession: nothing heard from the other player for " + std::to_string(disconnectTimeoutSteps) +
                  " steps; leaving the match");
    ForceDisconnection();
    return;
  }
  ++stepsRun_;
  // Frames are paced by the steps, not by the frames run: both sides keep
  // declaring one frame per step, so a frame that had to wait for a lost
  // message is made up for in a later step (as far as both sides' values are
  // known) instead of delaying every frame after it. A long wait is not made
  // up beyond kMaxFramesBehind frames.
  if (minLag_ && stepsRun_ - simFrame_ - *minLag_ > kMaxFramesBehind) minLag_ = stepsRun_ - simFrame_ - kMaxFramesBehind;
  for (int k = 0; k < std::max(maxFramesPerStep, 1); ++k) {
    if (k > 0 && ClockFrame() <= simFrame_) break;  // never faster than the clock
    if (!RunFrame()) break;
    if (!running_) return;
    if (rollbackMode_) break;  // the fight runs from the next step on
  }
  if (simFrame_ > 0 && !minLag_) minLag_ = stepsRun_ - simFrame_;
  // Declared after the frames have run, so that buttons set while a frame
  // runs go into the frame declared right after it.
  DeclareLocalFrames();
  SendInputs();
}

std::int64_t NetcodeSession::ClockFrame() const {
  // Until the first frame has run, the frames run are the only clock.
  return minLag_ ? std::max(simFrame_, stepsRun_ - *minLag_) : simFrame_;
}

void NetcodeSession::Update() {
  // A second copy in every engine frame while the other peer has not
  // acknowledged everything: a lost message then costs part of a step, not a whole one.
  if (!running_ || !backend_ || !framework_) return;
  if (remoteAcked_ < localHorizon_) SendInputs();
}

void NetcodeSession::DeclareLocalFrames() {
  // A full ring waits for the other side to take what it holds.
  while (localHorizon_ < ClockFrame() + inputDelay_ && !LocalRingFull()) {
    FrameInput in;
    in.buttons = localButtonsSource ? localButtonsSource() : localButtons_;
    if (!pending_.empty()) {
      in.option = pending_.front();
      pending_.pop_front();
    }
    Put(local_, localHorizon_++, in);
  }
}

void NetcodeSession::SendInputs() {
  LockstepMessage& m = outgoing_;
  m.ack = remoteHorizon_;
  m.firstFrame = remoteAcked_;
  m.inputs.clear();
  m.inputs.reserve(kMaxFramesPerMessage);
  const std::int64_t last = std::min<std::int64_t>(localHorizon_, remoteAcked_ + static_cast<std::int64_t>(kMaxFramesPerMessage));
  for (std::int64_t f = remoteAcked_; f < last; ++f) m.inputs.push_back(Get(local_, f));
  m.checksumFrame = 0;
  m.checksum = 0;
  if (rollbackMode_) {
    // Only confirmed frames are compared, never predicted ones.
    if (const auto check = Find(localChecks_, confirmedFrame_)) {
      m.checksumFrame = confirmedFrame_;
      m.checksum = *check;
    }
  } else {
    m.checksumFrame = simFrame_;
    m.checksum = chain_;
  }
  m.frame = simFrame_;
  m.advantage = static_cast<std::int8_t>(std::clamp(LocalAdvantage(), -100, 100));
  m.confirmed = confirmedFrame();
  m.leavingAt = leavingAt_;
  EncodeLockstepMessage(m, sendBuffer_);
  backend_->SendNetworkMessage(sendBuffer_);
}

void NetcodeSession::Receive(const MessageBytes& bytes) {
  if (!running_) return;
  incoming_.inputs.reserve(kMaxFramesPerMessage);
  if (!DecodeLockstepMessage(bytes, simFrame_, incoming_)) {
    log().Warning("NetcodeSession: dropped a message that is not a lockstep message (" + std::to_string(bytes.size()) +
                  " bytes)");
    return;
  }
  const LockstepMessage* m = &incoming_;
  stepsSinceReceive_ = 0;
  // It cannot have confirmed frames whose values of ours it lacks.
  remoteConfirmed_ = std::max(remoteConfirmed_, std::min(m->confirmed, localHorizon_));
  if (m->leavingAt && !remoteLeavesAt_) {
    remoteLeavesAt_ = std::min(*m->leavingAt, remoteConfirmed_);
    log().Info("NetcodeSession: the other player leaves; both keep the frames below " + std::to_string(*remoteLeavesAt_));
  }
  const std::int64_t knownBefore = remoteHorizon_;
  if (m->ack > remoteAcked_) remoteAcked_ = std::min(m->ack, localHorizon_);
  // Our own values stay until the other side has them and, with rollback,
  // until no resimulation can need them (LocalKeepFrom): the ring never
  // declares a frame over one still kept.
  if (m->frame > remoteFrame_) {
    remoteFrame_ = m->frame;
    remoteFrameStep_ = stepsRun_;
    remoteAdvantage_ = m->advantage;
  }
  for (std::size_t i = 0; i < m->inputs.size(); ++i) {
    const std::int64_t frame = m->firstFrame + static_cast<std::int64_t>(i);
    if (frame < remoteHorizon_) continue;  // a repeat of what we know
    if (frame > remoteHorizon_ || frame >= simFrame_ + kLookAhead) break;
    Put(remote_, frame, m->inputs[i]);
    ++remoteHorizon_;
    if (!rollbackMode_) continue;
    lastRemote_ = m->inputs[i];
    lastRemote_.option.reset();
    // A frame already run on a prediction that turns out otherwise: back to it.
    const auto& guess = predicted_[static_cast<std::size_t>(frame) % kPredictionSlots];
    if (frame < simFrame_ && guess.first == frame && guess.second != m->inputs[i].buttons)
      firstWrong_ = firstWrong_ ? std::min(*firstWrong_, frame) : frame;
  }
  if (m->checksumFrame > 0) CompareChecksum(m->checksumFrame, m->checksum);
  // New values are acknowledged at once, and our own unacknowledged values
  // travel again with the acknowledgement.
  if (remoteHorizon_ > knownBefore && running_ && backend_) SendInputs();
}

// The menus' part of a frame: the synchronized clock, both sides' options and
// the screen's fixed step. Each call may change the screen (a delayed leave)
// or end the game, so `self` is tested between them.
void NetcodeSession::RunMenuPart(const FrameInput& p1, const FrameInput& p2, const engine::Ref<NetcodeSession>& self) {
  FightFramework& fw = *framework_;
  fw.AdvanceSynchronizedClock();
  auto deliver = [&](const FrameInput& in, int side) {
    if (!running_ || !in.option) return;
    if (FrameworkScreen* s = fw.currentScreen(); s && s->isActiveAndEnabled()) s->SelectOption(*in.option, side);
  };
  if (running_) deliver(p1, 1);
  if (self && running_) deliver(p2, 2);
  if (self && running_) fw.ScreenFixedUpdate();
}

bool NetcodeSession::RunFrame() {
  if (remoteHorizon_ <= simFrame_ || localHorizon_ <= simFrame_) return false;
  const FrameInput mine = Get(local_, simFrame_);
  const FrameInput theirs = Get(remote_, simFrame_);
  const FrameInput& p1 = localPlayer_ == 1 ? mine : theirs;
  const FrameInput& p2 = localPlayer_ == 1 ? theirs : mine;
  FightFramework& fw = *framework_;
  const engine::Ref<NetcodeSession> self(*this);

  RunMenuPart(p1, p2, self);
  if (self && running_ && !switchPending_) fw.AdvanceFightClock();
  if (!self || !running_) return true;

  const std::int64_t frame = simFrame_++;
  // A running value: agreeing on the latest frame means agreeing on all before it.
  StateHash h;
  h.Int(chain_);
  h.Int(StateChecksum());
  chain_ = h.value;
  localChecks_[static_cast<std::size_t>(simFrame_) % kCheckSlots] = {simFrame_, chain_};
  if (const auto remote = Find(remoteChecks_, simFrame_)) CompareChecksum(simFrame_, *remote);
  if (switchPending_) {
    switchPending_ = false;
    rollbackMode_ = true;
    confirmedFrame_ = simFrame_;
    lastRemote_ = theirs;
    lastRemote_.option.reset();
    log().Info("NetcodeSession: the fight runs with rollback from frame " + std::to_string(simFrame_) +
               ", input delay " + std::to_string(rollbackInputDelay) + " frames");
  }
  OnFrameRun.Raise(frame, p1, p2);
  return true;
}

void NetcodeSession::SwitchToRollback(engine::Component& simulation) {
  if (!running_ || rollbackMode_) return;
  if (dynamic_cast<RollbackSimulation*>(&simulation) == nullptr) {
    log().Error("NetcodeSession: " + simulation.name() + " cannot run with rollback");
    return;
  }
  simulation_ = engine::Ref<engine::Component>(simulation);
  rollbackInputDelay = std::clamp(rollbackInputDelay, 0, kMaxInputDelay);
  switchPending_ = true;
}

RollbackSimulation* NetcodeSession::simulation() const { return dynamic_cast<RollbackSimulation*>(simulation_.get()); }

bool NetcodeSession::waitingForOtherPlayer() const {
  const FightFramework* fw = framework_.get();
  const int fps = fw ? std::max(fw->config.fps, 1) : 50;
  return rollbackMode_ && waitSteps_ >= static_cast<int>(waitingMessageSeconds * fps + 0.5);
}

FrameInput NetcodeSession::RemoteFor(std::int64_t frame) {
  if (frame < remoteHorizon_ && Has(remote_, frame)) return Get(remote_, frame);
  FrameInput guess = lastRemote_;
  predicted_[static_cast<std::size_t>(frame) % kPredictionSlots] = {frame, guess.buttons};
  return guess;
}

void NetcodeSession::TimeOut(const std::string& why) {
  FightFramework* fw = framework_.get();
  log().Warning("NetcodeSession: " + why + "; leaving the match");
  ForceDisconnection();
  if (!fw) return;
  fw->gameMode = GameMode::None;
  if (fw->HasScreen(ScreenId::ConnectionLost))
    fw->ShowScreen(ScreenId::ConnectionLost);
  else if (fw->HasScreen(ScreenId::MainMenu))
    fw->ShowScreen(ScreenId::MainMenu);
}

int NetcodeSession::LocalAdvantage() const {
  if (!rollbackMode_) return 0;
  // Where the other side is now, as far as we can tell: its latest frame,
  // plus the way its message travelled.
  const FightFramework* fw = framework_.get();
  const int fps = fw ? std::max(fw->config.fps, 1) : 50;
  const std::int64_t travel = backend_ ? (std::max<std::int64_t>(backend_->GetLastPing(), 0) * fps + 1000) / 2000 : 0;
  return static_cast<int>(std::clamp<std::int64_t>(simFrame_ - (remoteFrame_ + travel), -1000, 1000));
}

bool NetcodeSession::SlowDown() {
  // Both sides' views together: a peer running ahead finds itself ahead by
  // as much as the other finds itself behind, whatever the latency's error.
  const int ahead = (LocalAdvantage() - remoteAdvantage_) / 2;
  // Ahead by a frame or more: one step without a frame, now and then, until even.
  if (ahead < 1 || stepsRun_ - lastSlowdownStep_ < 3) return false;
  lastSlowdownStep_ = stepsRun_;
  ++stats_.slowdowns;
  return true;
}

void NetcodeSession::Resimulate() {
  const std::int64_t from = *firstWrong_;
  firstWrong_.reset();
  RollbackSimulation* sim = simulation();
  if (!sim || from >= simFrame_) return;
  if (from < confirmedFrame_ || !sim->LoadFrame(from)) {
    log().Error("NetcodeSession: frame " + std::to_string(from) + " is no longer saved; the fights have parted");
    desynced_ = true;
    return;
  }
  sim->BeginResimulation(from);
  const engine::Ref<NetcodeSession> self(*this);
  for (std::int64_t f = from; f < simFrame_; ++f) {
    if (f > from) sim->SaveFrame(f);
    const FrameInput mine = Get(local_, f);
    const FrameInput theirs = RemoteFor(f);
    sim->SimulateFrame(f, localPlayer_ == 1 ? mine : theirs, localPlayer_ == 1 ? theirs : mine);
    if (!self || !running_) return;
  }
  sim->EndResimulation();
  ++stats_.rollbacks;
  stats_.framesResimulated += simFrame_ - from;
  stats_.deepest = std::max(stats_.deepest, simFrame_ - from);
}

bool NetcodeSession::RunConfirmedFrame() {
  const std::int64_t c = confirmedFrame_;
  const FrameInput mine = Get(local_, c);
  const FrameInput theirs = Get(remote_, c);
  const FrameInput& p1 = localPlayer_ == 1 ? mine : theirs;
  const FrameInput& p2 = localPlayer_ == 1 ? theirs : mine;
  const engine::Ref<NetcodeSession> self(*this);
  // The menus' part of the frame, as in lockstep.
  RunMenuPart(p1, p2, self);
  if (!self || !running_) return false;
  history_[static_cast<std::size_t>(c) % history_.size()] = {c, p1.buttons, p2.buttons};
  confirmedFrame_ = c + 1;
  // The fight after frame c: saved as the start of c + 1, or the state now.
  std::uint32_t hash = 0;
  if (RollbackSimulation* sim = simulation()) {
    const auto saved = confirmedFrame_ < simFrame_ ? sim->SavedHash(confirmedFrame_) : std::optional<std::uint32_t>();
    hash = saved ? *saved : sim->CurrentHash();
  }
  localChecks_[static_cast<std::size_t>(confirmedFrame_) % kCheckSlots] = {confirmedFrame_, hash};
  if (const auto remote = Find(remoteChecks_, confirmedFrame_)) CompareChecksum(confirmedFrame_, *remote);
  OnFrameRun.Raise(c, p1, p2);
  if (!self || !running_) return false;
  OnFrameConfirmed.Raise(c, hash);
  return self && running_;
}

void NetcodeSession::RollbackStep() {
  const engine::Ref<NetcodeSession> self(*this);
  ++stepsRun_;
  ++stepsSinceReceive_;
  const int fps = std::max(framework_->config.fps, 1);
  const auto timeoutSteps = static_cast<int>(rollbackTimeoutSeconds * fps + 0.5);
  if (stepsSinceReceive_ > timeoutSteps) return TimeOut("nothing heard from the other player for " +
                                                        engine::FormatNumber(rollbackTimeoutSeconds) + " s");
  if (mismatch_) WriteDesyncReport();
  if (desyncEndStep_) {
    // The fight stands still; our hashes go on travelling a little longer,
    // so that the other peer sees the mismatch too and reports it.
    if (stepsRun_ >= *desyncEndStep_) return EndOnDesync();
    SendInputs();
    return;
  }
  // 1. Inputs that arrived since the last step and differ from the prediction.
  if (firstWrong_) Resimulate();
  if (!self || !running_) return;
  // 2. Frames whose inputs are all known now run their confirmed part.
  while (confirmedFrame_ < simFrame_ && confirmedFrame_ < remoteHorizon_ && confirmedFrame_ < localHorizon_)
    if (!RunConfirmedFrame()) return;
  // 3. One frame ahead, unless the window is full or this side runs ahead.
  if (simFrame_ - remoteHorizon_ >= kPredictionWindow) {
    if (waitSteps_ == 0) ++stats_.waits;
    if (++waitSteps_ == static_cast<int>(waitingMessageSeconds * fps + 0.5)) log().Info(kWaitingText);
    if (waitSteps_ > timeoutSteps) return TimeOut("the other player's inputs stopped for " +
                                                  engine::FormatNumber(rollbackTimeoutSeconds) + " s");
  } else if (!SlowDown()) {
    waitSteps_ = 0;
    while (localHorizon_ <= simFrame_ + rollbackInputDelay && !LocalRingFull()) {
      FrameInput in;
      in.buttons = localButtonsSource ? localButtonsSource() : localButtons_;
      if (!pending_.empty()) {
        in.option = pending_.front();
        pending_.pop_front();
      }
      Put(local_, localHorizon_++, in);
    }
    const std::int64_t f = simFrame_;
    if (RollbackSimulation* sim = simulation()) {
      sim->SaveFrame(f);
      const FrameInput mine = Get(local_, f);
      const FrameInput theirs = RemoteFor(f);
      sim->SimulateFrame(f, localPlayer_ == 1 ? mine : theirs, localPlayer_ == 1 ? theirs : mine);
      if (!self || !running_) return;
    }
    simFrame_ = f + 1;
  }
  SendInputs();
}

namespace {

class FieldLines : public engine::Inspector {
 public:
  explicit FieldLines(std::string& out) : out_(out) {}
  void Text(std::string_view field, std::string value) override {
    out_ += "    ";
    out_ += field;
    out_ += " = ";
    out_ += value;
    out_ += "\n";
  }

 private:
  std::string& out_;
};

}  // namespace

std::string NetcodeSession::DesyncReport(std::int64_t frame, std::uint32_t local, std::uint32_t remote) {
  std::string text = "Desync report\n";
  text += "side: " + std::to_string(localPlayer_) + "\n";
  text += "frame: " + std::to_string(frame) + " (the state after frame " + std::to_string(frame - 1) + ")\n";
  text += "local hash: " + std::to_string(local) + "\nremote hash: " + std::to_string(remote) + "\n";
  text += "last agreed frame: " + std::to_string(lastAgreedFrame_) + "\n";
  text += "inputs since the last agreed frame (frame: side 1 buttons, side 2 buttons):\n";
  for (std::int64_t f = std::max<std::int64_t>(lastAgreedFrame_ - 1, frame - static_cast<std::int64_t>(history_.size()));
       f < frame; ++f) {
    if (f < 0) continue;
    const ConfirmedInputs& in = history_[static_cast<std::size_t>(f) % history_.size()];
    if (in.frame != f) continue;
    text += "  " + std::to_string(f) + ": " + std::to_string(in.side1) + ", " + std::to_string(in.side2) + "\n";
  }
  RollbackSimulation* sim = simulation();
  if (!sim) return text + "the fight is gone\n";
  // The fight as it was at that frame, when still saved; then back to now.
  sim->SaveFrame(simFrame_);
  const bool then = sim->LoadFrame(frame);
  text += then ? "the fight at frame " + std::to_string(frame) + ":\n"
               : "the fight now (frame " + std::to_string(simFrame_) + "; frame " + std::to_string(frame) +
                     " is no longer saved):\n";
  text += sim->DescribeState();
  if (then) sim->LoadFrame(simFrame_);
  return text;
}

void NetcodeSession::WriteDesyncReport() {
  const Mismatch m = *mismatch_;
  mismatch_.reset();
  desyncEndStep_ = stepsRun_ + kDesyncLingerSteps;
  const std::string text = DesyncReport(m.frame, m.local, m.remote);
  std::string where = "no data folder to write the report into";
  const auto* settings = engine().Service<NetcodeSettings>();
  if (settings && !settings->reportFolder.empty()) {
    // The name holds numbers only, whatever the other peer sent.
    const auto path = settings->reportFolder /
                      ("desync-frame-" + std::to_string(m.frame) + "-side-" + std::to_string(localPlayer_) + ".txt");
    std::error_code error;
    std::filesystem::create_directories(settings->reportFolder, error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (file) {
      desyncReport_ = path;
      where = "report written to " + path.string();
    } else {
      where = "the report could not be written to " + path.string();
    }
  }
  log().Error("NetcodeSession: the fights parted after frame " + std::to_string(m.frame - 1) + " (local " +
              std::to_string(m.local) + ", remote " + std::to_string(m.remote) + "); " + where);
}

void NetcodeSession::EndOnDesync() {
  TimeOut(kDesyncText);
}

void NetcodeSession::CompareChecksum(std::int64_t frame, std::uint32_t remote) {
  if (desynced_) return;
  if (const auto local = Find(localChecks_, frame)) {
    if (*local != remote) {
      desynced_ = true;  // stays set: once apart, every later value differs too
      log().Error("NetcodeSession: checksum mismatch after frame " + std::to_string(frame) + ": local " +
                  std::to_string(*local) + ", remote " + std::to_string(remote));
      // With rollback the fight cannot go on apart: the next step reports and ends it.
      if (rollbackMode_) mismatch_ = Mismatch{frame, *local, remote};
    } else {
      lastAgreedFrame_ = std::max(lastAgreedFrame_, frame);
    }
    return;
  }
  if (frame > confirmedFrame() && frame <= confirmedFrame() + kLookAhead)
    remoteChecks_[static_cast<std::size_t>(frame) % kCheckSlots] = {frame, remote};
}

std::uint32_t NetcodeSession::StateChecksum() const {
  StateHash h;
  const FightFramework* fw = framework_.get();
  if (!fw) return 0;
  h.Int(static_cast<std::int64_t>(fw->gameMode));
  h.Int(static_cast<std::int64_t>(fw->currentScreenId()));
  h.Int(fw->synchronizedFrame() - syncBase_);
  for (int side : {1, 2}) {
    h.Int(fw->GetCharacterIndex(side));
    h.Int(fw->GetCostumeIndex(side));
    h.Int(fw->GetUseWeapon(side) ? 1 : 0);
    h.Text(DisplayName(fw->GetPlayer(side)));
  }
  if (const auto* source = dynamic_cast<const StateChecksumSource*>(fw->currentScreen())) h.Int(source->StateChecksum());
  for (const auto& ref : checksumSources_)
    if (const auto* source = dynamic_cast<const StateChecksumSource*>(ref.get())) h.Int(source->StateChecksum());
  return h.value;
}

void NetcodeSession::AddChecksumSource(engine::Component& source) {
  std::erase_if(checksumSources_, [](const engine::Ref<engine::Component>& r) { return !r; });
  if (dynamic_cast<const StateChecksumSource*>(&source) == nullptr) {
    log().Error("NetcodeSession: " + source.name() + " offers no state checksum");
    return;
  }
  for (const auto& r : checksumSources_)
    if (r.get() == &source) return;
  checksumSources_.push_back(engine::Ref<engine::Component>(source));
}

void NetcodeSession::Inspect(engine::Inspector& in) const {
  in("running", running_);
  in("localPlayer", localPlayer_);
  in("inputDelay", inputDelay_);
  in("currentFrame", simFrame_);
  in("desynchronized", desynced_);
  in("leaveAgreed", leaveAgreed_);
  in("rollback", rollbackMode_);
  in("confirmedFrame", confirmedFrame());
  in("effectiveInputDelay", effectiveInputDelay());
  in("rollbacks", stats_.rollbacks);
  in("deepestRollback", stats_.deepest);
  in("waitingForOtherPlayer", waitingForOtherPlayer());
}

}  // namespace framework
