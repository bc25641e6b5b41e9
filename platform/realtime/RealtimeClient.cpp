/*
 * Runs the client's link to a relay as a state machine: phase_ decides what each ENet event means
 * and which messages may go out. A connect call only checks its input and enters Waiting;
 * Service() later opens the host, probes the targets, and ChooseRegion keeps one peer as peer_ and
 * introduces the player on it. From then on Service() also sends the queued events at the send
 * rate. Failures, lost links and finished goodbyes pass through ResetSession before the receivers
 * are told. Nothing advances between calls, so the owner has to call Service() regularly.
 */
#include "realtime/RealtimeClient.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <enet/enet.h>

#include "realtime/Protocol.h"
#include "realtime/RealtimeClientWire.h"
#include "text/Printable.h"

namespace realtime {

namespace proto = realtime::protocol;
using detail::Message;

namespace {

constexpr int kMaxRate = 1000;
constexpr int kMaxEventsPerService = 10000;  // bounds one Service() under a flood

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// "a:1,b:2" -> every IPv4 address of a, port 1, then of b, port 2; an
// entry that does not resolve is kept as it is (and refused later).
std::vector<std::string> EntryNodes(std::string_view list) {
  std::vector<std::string> nodes;
  std::size_t at = 0;
  // The comparison includes the end so that an empty tail is visited once and skipped: "a:1,"
  // yields just the entry for a.
  while (at <= list.size()) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) comma = list.size();
    std::string entry(list.substr(at, comma - at));
    at = comma + 1;
    // For an entry of blanks the search returns npos and the whole text is erased; the second
    // erase then starts at npos + 1, which is 0, and does nothing.
    entry.erase(0, entry.find_first_not_of(' '));
    entry.erase(entry.find_last_not_of(' ') + 1);
    if (entry.empty()) continue;
    const auto colon = entry.rfind(':');
    addrinfo hints{};
    hints.ai_family = AF_INET;  // ENet speaks IPv4
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    std::vector<std::string> resolved;
    if (colon != std::string::npos && colon > 0 &&
        ::getaddrinfo(entry.substr(0, colon).c_str(), nullptr, &hints, &found) == 0) {
      for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        ENetAddress address{};
        // Both sides hold the address in network byte order, so it is copied without conversion.
        address.host = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        std::string text = proto::FormatAddress(address);
        text = text.substr(0, text.rfind(':')) + entry.substr(colon);
        // Repeats are dropped within one entry only, and the resolver's order is kept because
        // nodes are tried in that order.
        if (std::find(resolved.begin(), resolved.end(), text) == resolved.end()) resolved.push_back(std::move(text));
      }
      ::freeaddrinfo(found);
    }
    if (resolved.empty()) resolved.push_back(entry);
    for (auto& address : resolved) nodes.push_back(std::move(address));
  }
  return nodes;
}

// Maps the reason the other side sent with its disconnect. A timeout carries 0, and it and the
// reasons not listed here yield the caller's fallback, which depends on the phase.
DisconnectCause CauseOf(std::uint32_t data, DisconnectCause otherwise) {
  switch (static_cast<proto::DisconnectReason>(data)) {
    case proto::DisconnectReason::ProtocolViolation: return DisconnectCause::ProtocolViolation;
    case proto::DisconnectReason::Shutdown: return DisconnectCause::ServiceShutdown;
    case proto::DisconnectReason::HelloTimeout: return DisconnectCause::NotIntroduced;
    case proto::DisconnectReason::SendBacklog: return DisconnectCause::TooSlow;
    default: return otherwise;
  }
}

}  // namespace

void RealtimeClient::HostDeleter::operator()(_ENetHost* host) const { enet_host_destroy(host); }

// The generator and both rates are initialized from settings_, so settings_ must be declared
// before them in the class. Clamping the rates to 1..1000 also keeps the division by sendRate_ in
// FlushEvents away from zero. The player id stays -1 while there is no session.
RealtimeClient::RealtimeClient(RealtimeSettings settings, Clock clock, LogSink log)
    : settings_(std::move(settings)),
      clock_(clock ? std::move(clock) : Clock(SteadySeconds)),
      log_(std::move(log)),
      rng_(settings_.seed),
      enet_(std::make_shared<proto::EnetLibrary>()),
      local_(std::make_shared<RealtimePlayer>(-1, std::string(), true)),
      sendRate_(std::clamp(settings_.sendRate, 1, kMaxRate)),
      serializationRate_(std::clamp(settings_.serializationRate, 1, kMaxRate)) {}

RealtimeClient::~RealtimeClient() {
  // Tell the relay rather than leave a ghost player until its time-out; and
  // the words still queued before the goodbye, which waits on its answer for
  // a short bound (by the steady clock: the given one may be gone by now).
  if (!host_ || peer_ == nullptr) return;
  // After Disconnect() the goodbye is already queued or sent, so only the wait for its answer
  // remains.
  const bool closing =
      peer_->state == ENET_PEER_STATE_DISCONNECT_LATER || peer_->state == ENET_PEER_STATE_DISCONNECTING;
  if (peer_->state != ENET_PEER_STATE_CONNECTED && !closing) return;  // nothing was said on it yet
  const auto reason = static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving);
  if (!closing) {
    // An infinite time makes every held-back event due, so those are sent as well instead of being
    // dropped by the forced flush.
    if (phase_ == Phase::Session) FlushEvents(std::numeric_limits<double>::infinity(), true);
    enet_peer_disconnect_later(peer_, reason);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(settings_.exitFlushSeconds, 0.0));
  ENetEvent event;
  while (std::chrono::steady_clock::now() < deadline) {
    const int got = enet_host_service(host_.get(), &event, 5);
    if (got < 0) break;
    if (got == 0) continue;
    // Messages that still arrive are freed unread; no receiver is called from the destructor.
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer_) return;
  }
  // The time is up: this sends one last notice without waiting for an answer and discards what was
  // still queued.
  if (peer_->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(peer_, reason);
}

void RealtimeClient::Log(LogLevel level, std::string_view line) const {
  if (log_) log_(level, line);
}

// Shifting a 64-bit draw by 11 leaves 53 bits, as many as a double holds exactly; scaling by 2^-53
// gives a value from 0 up to, but not including, 1.
double RealtimeClient::Random01() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

// Doubles the base delay with each failure in a row up to the maximum, then takes a random 50 to
// 100 percent of it so that clients do not return together. With a base of 1 s and a higher
// maximum, the third failure gives 4 s, hence a wait of 2 to 4 s. The failure must be counted
// before the call.
double RealtimeClient::RetryDelay() {
  const int exponent = std::clamp(consecutiveFailures_ - 1, 0, 30);
  const double delay =
      std::min(settings_.maxRetryDelaySeconds, settings_.baseRetryDelaySeconds * std::ldexp(1.0, exponent));
  return delay * (0.5 + 0.5 * Random01());
}

// ---------------------------------------------------------------- connection

bool RealtimeClient::ConnectUsingSettings(std::string_view versionLabel) {
  // Host names are looked up here, on the caller's thread, before BeginConnect checks anything;
  // the nodes are then tried one at a time in list order.
  return BeginConnect(versionLabel, EntryNodes(settings_.serverAddress), true);
}

// The regions are probed side by side and the one with the shortest round trip is taken.
bool RealtimeClient::ConnectToBestCloudServer(std::string_view versionLabel) {
  return BeginConnect(versionLabel, settings_.regionAddresses, false);
}

// Validates and stores the targets without opening a socket. A false return raises no callback and
// leaves state_ and phase_ as they were, so the caller learns of a refusal from the result alone.
bool RealtimeClient::BeginConnect(std::string_view versionLabel, const std::vector<std::string>& addresses,
                                  bool inTurn) {
  if (state_ != ClientState::Disconnected) {
    Log(LogLevel::Warning, "Connect refused: the client is already connected or connecting");
    return false;
  }
  if (!proto::IsValidName(versionLabel)) {
    Log(LogLevel::Error, "Connect refused: the version label must be 1 to 64 printable bytes");
    return false;
  }
  if (!enet_ || !static_cast<proto::EnetLibrary*>(enet_.get())->ok()) {
    Log(LogLevel::Error, "Connect refused: ENet could not be initialized");
    return false;
  }
  targets_.clear();
  for (const std::string& address : addresses) {
    // The text is kept rather than the parsed address, so each target is parsed again when its
    // connection is started.
    if (proto::ParseAddress(address)) {
      targets_.push_back(address);
    } else {
      Log(LogLevel::Warning, "Ignoring the unusable relay address '" + text::Printable(address) + "'");
    }
  }
  if (targets_.empty()) {
    Log(LogLevel::Error, "Connect refused: no usable relay address is configured");
    return false;
  }
  label_ = std::string(versionLabel);
  inTurn_ = inTurn;
  // Waiting, not Probing: Service() starts the attempt once nextAttemptAt_ has passed, so a
  // connect call right after a failure still respects the retry delay.
  state_ = ClientState::Connecting;
  phase_ = Phase::Waiting;
  return true;
}

// Must run on each new outgoing peer, because a fresh ENet peer starts with the default timeouts
// and ping interval. The 0 keeps ENet's default timeout limit.
void RealtimeClient::Configure(ENetPeer& peer) const {
  enet_peer_timeout(&peer, 0, settings_.timeoutMinimumMs, settings_.timeoutMaximumMs);
  proto::SpreadPings(peer);
}

void RealtimeClient::StartAttempt(double now) {
  attemptStarts_.push_back(now);
  // Spacing counts from the start of the attempt; FailAttempt can push the time further out but
  // never pulls it in.
  nextAttemptAt_ = now + settings_.minAttemptIntervalSeconds;
  // One peer slot per target lets the regions be probed at once. Code that opens another
  // connection on this host later must free a slot first.
  host_.reset(enet_host_create(nullptr, targets_.size(), proto::kChannelCount, 0, 0));
  if (!host_) {
    Log(LogLevel::Error, "Could not open a UDP socket for the relay connection");
    FailAttempt(DisconnectCause::ServiceUnreachable);
    return;
  }
  host_->maximumPacketSize = proto::kMaxServerPacket;
  probes_.clear();
  firstProbeAnswerAt_ = -1;
  phase_ = Phase::Probing;
  if (inTurn_) {
    // Entry nodes one after another: a node that does not answer soon is
    // passed over for the next rather than waited for.
    entry_ = 0;
    TryNextEntry(now);
    return;
  }
  for (const std::string& target : targets_) {
    const auto address = proto::ParseAddress(target);
    ENetPeer* peer = address ? enet_host_connect(host_.get(), &*address, proto::kChannelCount, 0) : nullptr;
    if (peer != nullptr) Configure(*peer);
    // A connection that could not even be started counts as resolved, since no event will ever
    // arrive to resolve it.
    probes_.push_back(Probe{peer, peer == nullptr, false});
  }
  // True here only if no connection could be started; ChooseRegion then finds no candidate and
  // fails the attempt.
  if (std::all_of(probes_.begin(), probes_.end(), [](const Probe& p) { return p.resolved; })) ChooseRegion();
}

void RealtimeClient::TryNextEntry(double now) {
  for (Probe& probe : probes_) {
    // Resetting raises no disconnect event, so the abandoned node cannot re-enter
    // HandleDisconnect, and its slot is free for the next one.
    if (probe.peer != nullptr) enet_peer_reset(probe.peer);
  }
  probes_.clear();
  while (entry_ < targets_.size()) {
    // entry_ moves on before the connection is tried, so it names the next candidate, and a target
    // that cannot be started is passed over.
    const std::string& target = targets_[entry_++];
    const auto address = proto::ParseAddress(target);
    ENetPeer* peer = address ? enet_host_connect(host_.get(), &*address, proto::kChannelCount, 0) : nullptr;
    if (peer == nullptr) continue;
    Configure(*peer);
    probes_.push_back(Probe{peer, false, false});
    entryGivenUpAt_ = now + settings_.entryConnectSeconds;
    if (entry_ > 1) Log(LogLevel::Info, "Trying the next relay entry node, " + target);
    return;
  }
  // The list is gone through once per attempt; after the last node the attempt fails instead of
  // starting over.
  FailAttempt(DisconnectCause::ServiceUnreachable);
}

void RealtimeClient::HandleConnect(ENetPeer* peer, double now) {
  // A handshake that completes after Disconnect() is answered with a goodbye at once; the
  // resulting disconnect event then lets the closing finish.
  if (phase_ == Phase::Closing) {
    enet_peer_disconnect(peer, static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving));
    return;
  }
  if (phase_ == Phase::Rejoining) {
    if (peer != peer_) return;
    const std::vector<std::uint8_t> token = seatToken_;
    // Sent with SendNow because SendReliable drops everything in this phase. The Rejoin has to be
    // the first message on the new link.
    SendNow(Message<wire::Rejoin>(
        [&](auto& fbb) { return wire::CreateRejoinDirect(fbb, label_.c_str(), local_->id_, &token); }));
    return;
  }
  if (phase_ == Phase::Redirecting) {
    if (peer != peer_) return;
    enet_peer_timeout(peer_, 0, settings_.timeoutMinimumMs, settings_.timeoutMaximumMs);
    const std::string nickname = local_->nickname_;
    // The new node gets the usual introduction plus the ticket and its MAC that FollowRedirect
    // stored.
    SendReliable(Message<wire::Hello>([&](auto& fbb) {
      return wire::CreateHelloDirect(fbb, label_.c_str(), nickname.c_str(), &ticket_, &ticketMac_);
    }));
    return;
  }
  if (phase_ != Phase::Probing) return;
  for (Probe& probe : probes_) {
    if (probe.peer != peer) continue;
    probe.resolved = true;
    probe.connected = true;
    if (firstProbeAnswerAt_ < 0) firstProbeAnswerAt_ = now;
  }
  // With entry nodes the first one to answer is taken, so there is nothing to compare.
  if (inTurn_) {
    if (!probes_.empty() && probes_.front().connected) ChooseRegion();
    return;
  }
  // Regions are compared only after each has answered or failed; Service() cuts this short when
  // the probe window ends.
  if (std::all_of(probes_.begin(), probes_.end(), [](const Probe& p) { return p.resolved; })) ChooseRegion();
}

void RealtimeClient::ChooseRegion() {
  // ENet measures the round trip of the connect handshake, which is the ping
  // each region answered with.
  Probe* best = nullptr;
  for (Probe& probe : probes_) {
    // The strict comparison keeps the earlier target on a tie: of round trips 40, 25 and 25 ms the
    // second wins.
    if (probe.connected && (best == nullptr || probe.peer->roundTripTime < best->peer->roundTripTime)) best = &probe;
  }
  if (best == nullptr) {
    FailAttempt(DisconnectCause::ServiceUnreachable);
    return;
  }
  for (Probe& probe : probes_) {
    if (&probe == best || probe.peer == nullptr) continue;
    // Connected losers are told that the client leaves; half-open ones are dropped without a word.
    if (probe.connected) {
      enet_peer_disconnect_now(probe.peer, static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving));
    } else {
      enet_peer_reset(probe.peer);
    }
  }
  // best points into probes_, so its peer must be taken before the list is cleared.
  peer_ = best->peer;
  probes_.clear();
  connectedAddress_ = proto::FormatAddress(peer_->address);
  lastRoundTrip_ = static_cast<int>(peer_->roundTripTime);
  phase_ = Phase::Introducing;
  const std::string nickname = local_->nickname_;
  SendReliable(
      Message<wire::Hello>([&](auto& fbb) { return wire::CreateHelloDirect(fbb, label_.c_str(), nickname.c_str()); }));
}

void RealtimeClient::HandleDisconnect(ENetPeer* peer, std::uint32_t data) {
  switch (phase_) {
    case Phase::Probing:
      for (Probe& probe : probes_) {
        if (probe.peer == peer) {
          probe.resolved = true;
          // A probe that connected and then dropped must lose its mark, or ChooseRegion could pick
          // a dead peer.
          probe.connected = false;
        }
      }
      if (inTurn_) {
        if (!probes_.empty() && probes_.front().resolved) TryNextEntry(clock_());
        return;
      }
      if (std::all_of(probes_.begin(), probes_.end(), [](const Probe& p) { return p.resolved; })) ChooseRegion();
      return;
    case Phase::Introducing:
      if (peer == peer_) FailAttempt(CauseOf(data, DisconnectCause::ServiceUnreachable));
      return;
    case Phase::Session:
      if (peer == peer_) {
        // Without a stated reason the link is taken to have timed out. The cause is worked out
        // first because both the rejoin and the final loss need it.
        const DisconnectCause cause = CauseOf(data, DisconnectCause::Timeout);
        if (!StartRejoin(cause)) LoseConnection(cause);
      }
      return;
    case Phase::Rejoining:
      if (peer == peer_) RejoinAttemptEnded(data);
      return;
    case Phase::Redirecting:
      if (peer == peer_) LoseConnection(CauseOf(data, DisconnectCause::ServiceUnreachable));
      return;
    case Phase::Closing:
      for (std::size_t i = 0; host_ && i < host_->peerCount; ++i) {
        // Closing ends only when no other peer is still open; the peer of this event is left out
        // of the check.
        if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED && &host_->peers[i] != peer) return;
      }
      FinishClosing();
      return;
    case Phase::Idle:
    case Phase::Waiting: return;
  }
}

// Destroying the host frees its peers without telling the relay, so peer_ and probes_ must be
// cleared with it. The label, targets, failure count and next attempt time survive. state_ and
// phase_ are left for the caller to set.
void RealtimeClient::ResetSession() {
  host_.reset();
  peer_ = nullptr;
  probes_.clear();
  inLobby_ = false;
  roomList_.clear();
  watchOnlyRooms_.clear();
  room_.reset();
  others_.clear();
  roomRequestPending_ = false;
  lobbyBeforeRedirect_ = false;
  ticket_.clear();
  ticketMac_.clear();
  leavingRoom_ = false;
  watching_.reset();
  outgoing_.clear();
  local_->id_ = -1;
  local_->isMasterClient_ = false;
  playersOnService_ = 0;
  roomsOnService_ = 0;
  connectedAddress_.clear();
  seatToken_.clear();
  seatAddress_.clear();
  seatWindowSeconds_ = 0;
  rejoinAddress_.clear();
  linkDownUntil_ = 0;
}

// Ends an attempt before a session existed. The client goes to Idle and does not retry by itself;
// the owner has to connect again. State is settled before the callbacks, so a handler already sees
// the client disconnected.
void RealtimeClient::FailAttempt(DisconnectCause cause) {
  ResetSession();
  ++consecutiveFailures_;
  // The later time wins. An attempt begun at 10 s with a 5 s minimum interval may not repeat
  // before 15 s, even if it fails at 12 s with a delay of 1 s.
  nextAttemptAt_ = std::max(nextAttemptAt_, clock_() + RetryDelay());
  state_ = ClientState::Disconnected;
  phase_ = Phase::Idle;
  Log(LogLevel::Info, "Relay connection attempt failed: " + std::string(ToString(cause)));
  Notify([cause](RealtimeCallbacks& c) { c.OnFailedToConnectToRealtime(cause); });
  Notify([](RealtimeCallbacks& c) { c.OnDisconnectedFromRealtime(); });
}

// Unlike a failed attempt, a lost session adds no failure and no retry delay.
void RealtimeClient::LoseConnection(DisconnectCause cause) {
  ResetSession();
  state_ = ClientState::Disconnected;
  phase_ = Phase::Idle;
  Log(LogLevel::Info, "Relay connection lost: " + std::string(ToString(cause)));
  Notify([cause](RealtimeCallbacks& c) { c.OnConnectionFail(cause); });
  Notify([](RealtimeCallbacks& c) { c.OnDisconnectedFromRealtime(); });
}

void RealtimeClient::FinishClosing() {
  ResetSession();
  state_ = ClientState::Disconnected;
  phase_ = Phase::Idle;
  // Callbacks may run only inside Service(), so a Disconnect() made outside it leaves a notice for
  // the next pass.
  if (inService_) {
    Notify([](RealtimeCallbacks& c) { c.OnDisconnectedFromRealtime(); });
  } else {
    disconnectNoticePending_ = true;
  }
}

void RealtimeClient::Disconnect() {
  switch (phase_) {
    case Phase::Idle:
    case Phase::Closing: return;
    // No host has been opened yet, so there is no one to say goodbye to.
    case Phase::Waiting: FinishClosing(); return;
    case Phase::Probing:
    case Phase::Introducing:
    case Phase::Session:
    case Phase::Redirecting:
    case Phase::Rejoining: break;
  }
  // Must come before the phase changes, while peer_ is still in session. Events that are due go
  // out regardless of the send rate; those held back for later are dropped.
  if (phase_ == Phase::Session) FlushEvents(clock_(), true);
  state_ = ClientState::Disconnecting;
  phase_ = Phase::Closing;
  bool waiting = false;
  for (std::size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* peer = &host_->peers[i];
    if (peer->state == ENET_PEER_STATE_DISCONNECTED) continue;
    // Connected peers say goodbye once what is queued for them has gone out
    // (a room's leave, the last events) and answer with a disconnect event;
    // ENet drops half-open ones on the spot.
    enet_peer_disconnect_later(peer, static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving));
    // The state after the call tells whether an answer is still to come; if no peer waits, closing
    // finishes right here.
    if (peer->state != ENET_PEER_STATE_DISCONNECTED) waiting = true;
  }
  if (!waiting) FinishClosing();
}

std::string RealtimeClient::ServerAddress() const { return connectedAddress_; }

// ---------------------------------------------------------------- service

void RealtimeClient::Service() {
  if (inService_) return;  // a handler called Service() again
  // The guard clears the flag on each way out, an exception from a handler included; otherwise
  // later calls would return at once.
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{inService_};
  inService_ = true;

  const double now = clock_();
  // Delivered before a new attempt starts, so the end of the old connection is reported ahead of
  // anything from the next.
  if (disconnectNoticePending_) {
    disconnectNoticePending_ = false;
    Notify([](RealtimeCallbacks& c) { c.OnDisconnectedFromRealtime(); });
  }
  if (phase_ == Phase::Waiting && now >= nextAttemptAt_) StartAttempt(now);

  ENetEvent event;
  // A handler can end the session and destroy the host, so host_ is tested before each event.
  for (int handled = 0; host_ && handled < kMaxEventsPerService; ++handled) {
    if (enet_host_service(host_.get(), &event, 0) <= 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: HandleConnect(event.peer, now); break;
      case ENET_EVENT_TYPE_RECEIVE:
        HandlePacket(event.peer, event.packet, now);
        // ENet hands a received packet to the caller, so it is freed here, after the handlers that
        // read from its bytes have returned.
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: HandleDisconnect(event.peer, event.data); break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }

  // The deadlines are checked after the events, so an answer that is already waiting counts before
  // its node is given up.
  if (phase_ == Phase::Probing && inTurn_ && now >= entryGivenUpAt_) TryNextEntry(now);
  // The window runs from the first answer, not from the start; until one region has answered, only
  // disconnect events can end the probing.
  if (phase_ == Phase::Probing && !inTurn_ && firstProbeAnswerAt_ >= 0 &&
      now - firstProbeAnswerAt_ >= settings_.regionProbeWindowSeconds) {
    ChooseRegion();
  }
  // A link that went dead outside an ENet event (DropLinkFor), and the way back.
  if (phase_ == Phase::Session && peer_ == nullptr && !StartRejoin(DisconnectCause::Timeout))
    LoseConnection(DisconnectCause::Timeout);
  if (phase_ == Phase::Rejoining) RejoinStep(now);
  // The check for a missing peer has to come first, because the round trip below is read through
  // peer_ without a null test.
  if (phase_ == Phase::Session) {
    if (now >= nextStatsAt_) {
      nextStatsAt_ = now + settings_.statsIntervalSeconds;
      SendReliable(Message<wire::StatsRequest>([](auto& fbb) { return wire::CreateStatsRequest(fbb); }));
    }
    FlushEvents(now, false);
    lastRoundTrip_ = static_cast<int>(peer_->roundTripTime);
  }
  // Sends what this pass queued now rather than at the next call.
  if (host_) enet_host_flush(host_.get());
}

void RealtimeClient::SendReliable(std::vector<std::uint8_t> bytes) {
  // On the way back into a seat the relay takes nothing before the Rejoin.
  if (phase_ == Phase::Rejoining) return;
  SendNow(bytes);
}

// Sends in whatever phase the client is in; without a peer the message is dropped silently. ENet
// copies the bytes, so the caller's buffer may go away afterwards.
void RealtimeClient::SendNow(const std::vector<std::uint8_t>& bytes) {
  if (peer_ == nullptr) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet != nullptr && enet_peer_send(peer_, proto::kReliableChannel, packet) != 0) enet_packet_destroy(packet);
}

void RealtimeClient::FlushEvents(double now, bool force) {
  if (peer_ == nullptr || phase_ == Phase::Rejoining) return;
  if (!force) {
    if (now + 1e-9 < nextSendAt_) return;
    // Counting from the planned time keeps the average rate. At 20 per second, a slot due at 1.00
    // s but served at 1.02 s sets the next to 1.05 s. After a pause until 3.00 s, now wins, so
    // missed slots are not made up.
    nextSendAt_ = std::max(nextSendAt_ + 1.0 / sendRate_, now);
  }
  for (auto it = outgoing_.begin(); it != outgoing_.end();) {
    // Events not yet due stay in the queue, and later entries that are due go out ahead of them.
    if (it->dueAt > now + 1e-9) {
      ++it;
      continue;
    }
    ENetPacket* packet =
        enet_packet_create(it->packet.data(), it->packet.size(), it->reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    const std::uint8_t channel = it->reliable ? proto::kReliableChannel : proto::kUnreliableChannel;
    if (packet != nullptr && enet_peer_send(peer_, channel, packet) != 0) enet_packet_destroy(packet);
    // The entry is removed whether or not ENet took the packet; a refused event is not tried
    // again.
    it = outgoing_.erase(it);
  }
  // Held-back events still on their way when the room is left are lost.
  if (force) outgoing_.clear();
}

void RealtimeClient::FollowRedirect(const std::string& target, std::vector<std::uint8_t> ticket,
                                    std::vector<std::uint8_t> mac) {
  const auto address = proto::ParseAddress(target);
  // A redirect makes sense only as the answer to a room request; otherwise the current link is
  // kept.
  if (!address || !roomRequestPending_) {
    Log(LogLevel::Warning, "Ignoring an unusable redirect from the relay");
    return;
  }
  ticket_ = std::move(ticket);
  ticketMac_ = std::move(mac);
  // The node left behind is told at once; the request goes on at the new one.
  enet_peer_disconnect_now(peer_, static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving));
  // The immediate disconnect above has freed the old peer's slot. With a single target the host
  // has just that one, so the order cannot be swapped.
  peer_ = enet_host_connect(host_.get(), &*address, proto::kChannelCount, 0);
  if (peer_ == nullptr) {
    LoseConnection(DisconnectCause::ServiceUnreachable);
    return;
  }
  Configure(*peer_);
  phase_ = Phase::Redirecting;
  Log(LogLevel::Info, "Following the relay's redirect to " + text::Printable(target));
  if (inLobby_) {
    // The room list came from the node just left, so it is dropped. The lobby is marked for return
    // only if the client joins lobbies automatically.
    inLobby_ = false;
    roomList_.clear();
    watchOnlyRooms_.clear();
    lobbyBeforeRedirect_ = autoJoinLobby_;
    Notify([](RealtimeCallbacks& c) { c.OnLeftLobby(); });
  }
}

// ---------------------------------------------------------------- figures

int RealtimeClient::RoundTripTime() const {
  // Reads the live figure only in the phases where peer_ is an established link; otherwise the
  // last one measured is returned.
  if (peer_ != nullptr && (phase_ == Phase::Session || phase_ == Phase::Introducing)) {
    return static_cast<int>(peer_->roundTripTime);
  }
  return lastRoundTrip_;
}

// A new rate applies from the next slot; the time already planned in nextSendAt_ stays.
void RealtimeClient::SetSendRate(int perSecond) { sendRate_ = std::clamp(perSecond, 1, kMaxRate); }
void RealtimeClient::SetSerializationRate(int perSecond) { serializationRate_ = std::clamp(perSecond, 1, kMaxRate); }

}  // namespace realtime
