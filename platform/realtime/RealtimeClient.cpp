#include "realtime/RealtimeClient.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <enet/enet.h>

#include "realtime/Protocol.h"
#include "text/Printable.h"

namespace fg::realtime {

namespace proto = fg::realtime::protocol;

namespace {

constexpr std::string_view kNotInRoomWarning = "RaiseEvent refused: the client is not in a room, the event is not sent";
constexpr int kMaxRate = 1000;
constexpr int kMaxEventsPerService = 10000;  // bounds one Service() under a flood

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool IsValidNickname(std::string_view name) { return name.empty() || proto::IsValidName(name); }

std::vector<std::uint8_t> Bytes(const flatbuffers::FlatBufferBuilder& fbb) {
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

template <class T, class Build>
std::vector<std::uint8_t> Message(Build&& build) {
  flatbuffers::FlatBufferBuilder fbb(64);
  proto::Finish(fbb, build(fbb));
  return Bytes(fbb);
}

RoomInfo ToRoomInfo(const wire::RoomEntry& entry) {
  RoomInfo info;
  info.name = entry.name() ? entry.name()->str() : std::string();
  info.playerCount = entry.player_count();
  info.maxPlayers = entry.max_players();
  info.open = entry.open();
  info.visible = entry.visible();
  info.removed = entry.removed();
  return info;
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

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
  const bool closing = peer_->state == ENET_PEER_STATE_DISCONNECT_LATER || peer_->state == ENET_PEER_STATE_DISCONNECTING;
  if (peer_->state != ENET_PEER_STATE_CONNECTED && !closing) return;  // nothing was said on it yet
  const auto reason = static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving);
  if (!closing) {
    if (phase_ == Phase::Session) FlushEvents(std::numeric_limits<double>::infinity(), true);
    enet_peer_disconnect_later(peer_, reason);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(settings_.exitFlushSeconds, 0.0));
  ENetEvent event;
  while (std::chrono::steady_clock::now() < deadline) {
    const int got = enet_host_service(host_.get(), &event, 5);
    if (got < 0) break;
    if (got == 0) continue;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer_) return;
  }
  if (peer_->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(peer_, reason);
}

void RealtimeClient::Log(LogLevel level, std::string_view line) const {
  if (log_) log_(level, line);
}

template <class F>
void RealtimeClient::Notify(F&& call) {
  // A snapshot, because a handler may add or remove receivers; one removed
  // during this delivery is skipped, since it may be gone already.
  const auto snapshot = callbacks_;
  for (RealtimeCallbacks* target : snapshot) {
    if (std::find(callbacks_.begin(), callbacks_.end(), target) == callbacks_.end()) continue;
    call(*target);
  }
}

double RealtimeClient::Random01() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

double RealtimeClient::RetryDelay() {
  const int exponent = std::clamp(consecutiveFailures_ - 1, 0, 30);
  const double delay = std::min(settings_.maxRetryDelaySeconds, settings_.baseRetryDelaySeconds * std::ldexp(1.0, exponent));
  return delay * (0.5 + 0.5 * Random01());
}

// ---------------------------------------------------------------- connection

bool RealtimeClient::ConnectUsingSettings(std::string_view versionLabel) {
  return BeginConnect(versionLabel, {settings_.serverAddress});
}

bool RealtimeClient::ConnectToBestCloudServer(std::string_view versionLabel) {
  return BeginConnect(versionLabel, settings_.regionAddresses);
}

bool RealtimeClient::BeginConnect(std::string_view versionLabel, const std::vector<std::string>& addresses) {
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
    if (proto::ParseAddress(address)) {
      targets_.push_back(address);
    } else {
      Log(LogLevel::Warning, "Ignoring the unusable relay address '" + fg::text::Printable(address) + "'");
    }
  }
  if (targets_.empty()) {
    Log(LogLevel::Error, "Connect refused: no usable relay address is configured");
    return false;
  }
  label_ = std::string(versionLabel);
  state_ = ClientState::Connecting;
  phase_ = Phase::Waiting;
  return true;
}

void RealtimeClient::Configure(ENetPeer& peer) const {
  enet_peer_timeout(&peer, 0, settings_.timeoutMinimumMs, settings_.timeoutMaximumMs);
  proto::SpreadPings(peer);
}

void RealtimeClient::StartAttempt(double now) {
  attemptStarts_.push_back(now);
  nextAttemptAt_ = now + settings_.minAttemptIntervalSeconds;
  host_.reset(enet_host_create(nullptr, targets_.size(), proto::kChannelCount, 0, 0));
  if (!host_) {
    Log(LogLevel::Error, "Could not open a UDP socket for the relay connection");
    FailAttempt(DisconnectCause::ServiceUnreachable);
    return;
  }
  host_->maximumPacketSize = proto::kMaxServerPacket;
  probes_.clear();
  firstProbeAnswerAt_ = -1;
  for (const std::string& target : targets_) {
    const auto address = proto::ParseAddress(target);
    ENetPeer* peer = address ? enet_host_connect(host_.get(), &*address, proto::kChannelCount, 0) : nullptr;
    if (peer != nullptr) Configure(*peer);
    probes_.push_back(Probe{peer, peer == nullptr, false});
  }
  phase_ = Phase::Probing;
  if (std::all_of(probes_.begin(), probes_.end(), [](const Probe& p) { return p.resolved; })) ChooseRegion();
}

void RealtimeClient::HandleConnect(ENetPeer* peer, double now) {
  if (phase_ == Phase::Closing) {
    enet_peer_disconnect(peer, static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving));
    return;
  }
  if (phase_ == Phase::Redirecting) {
    if (peer != peer_) return;
    enet_peer_timeout(peer_, 0, settings_.timeoutMinimumMs, settings_.timeoutMaximumMs);
    const std::string nickname = local_->nickname_;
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
  if (std::all_of(probes_.begin(), probes_.end(), [](const Probe& p) { return p.resolved; })) ChooseRegion();
}

void RealtimeClient::ChooseRegion() {
  // ENet measures the round trip of the connect handshake, which is the ping
  // each region answered with.
  Probe* best = nullptr;
  for (Probe& probe : probes_) {
    if (probe.connected && (best == nullptr || probe.peer->roundTripTime < best->peer->roundTripTime)) best = &probe;
  }
  if (best == nullptr) {
    FailAttempt(DisconnectCause::ServiceUnreachable);
    return;
  }
  for (Probe& probe : probes_) {
    if (&probe == best || probe.peer == nullptr) continue;
    if (probe.connected) {
      enet_peer_disconnect_now(probe.peer, static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving));
    } else {
      enet_peer_reset(probe.peer);
    }
  }
  peer_ = best->peer;
  probes_.clear();
  connectedAddress_ = proto::FormatAddress(peer_->address);
  lastRoundTrip_ = static_cast<int>(peer_->roundTripTime);
  phase_ = Phase::Introducing;
  const std::string nickname = local_->nickname_;
  SendReliable(Message<wire::Hello>([&](auto& fbb) {
    return wire::CreateHelloDirect(fbb, label_.c_str(), nickname.c_str());
  }));
}

void RealtimeClient::HandleDisconnect(ENetPeer* peer, std::uint32_t data) {
  switch (phase_) {
    case Phase::Probing:
      for (Probe& probe : probes_) {
        if (probe.peer == peer) {
          probe.resolved = true;
          probe.connected = false;
        }
      }
      if (std::all_of(probes_.begin(), probes_.end(), [](const Probe& p) { return p.resolved; })) ChooseRegion();
      return;
    case Phase::Introducing:
      if (peer == peer_) FailAttempt(CauseOf(data, DisconnectCause::ServiceUnreachable));
      return;
    case Phase::Session:
      if (peer == peer_) LoseConnection(CauseOf(data, DisconnectCause::Timeout));
      return;
    case Phase::Redirecting:
      if (peer == peer_) LoseConnection(CauseOf(data, DisconnectCause::ServiceUnreachable));
      return;
    case Phase::Closing:
      for (std::size_t i = 0; host_ && i < host_->peerCount; ++i) {
        if (host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED && &host_->peers[i] != peer) return;
      }
      FinishClosing();
      return;
    case Phase::Idle:
    case Phase::Waiting:
      return;
  }
}

void RealtimeClient::ResetSession() {
  host_.reset();
  peer_ = nullptr;
  probes_.clear();
  inLobby_ = false;
  roomList_.clear();
  room_.reset();
  others_.clear();
  roomRequestPending_ = false;
  lobbyBeforeRedirect_ = false;
  ticket_.clear();
  ticketMac_.clear();
  leavingRoom_ = false;
  outgoing_.clear();
  local_->id_ = -1;
  local_->isMasterClient_ = false;
  playersOnService_ = 0;
  roomsOnService_ = 0;
  connectedAddress_.clear();
}

void RealtimeClient::FailAttempt(DisconnectCause cause) {
  ResetSession();
  ++consecutiveFailures_;
  nextAttemptAt_ = std::max(nextAttemptAt_, clock_() + RetryDelay());
  state_ = ClientState::Disconnected;
  phase_ = Phase::Idle;
  Log(LogLevel::Info, "Relay connection attempt failed: " + std::string(ToString(cause)));
  Notify([cause](RealtimeCallbacks& c) { c.OnFailedToConnectToRealtime(cause); });
  Notify([](RealtimeCallbacks& c) { c.OnDisconnectedFromRealtime(); });
}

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
  if (inService_) {
    Notify([](RealtimeCallbacks& c) { c.OnDisconnectedFromRealtime(); });
  } else {
    disconnectNoticePending_ = true;
  }
}

void RealtimeClient::Disconnect() {
  switch (phase_) {
    case Phase::Idle:
    case Phase::Closing:
      return;
    case Phase::Waiting:
      FinishClosing();
      return;
    case Phase::Probing:
    case Phase::Introducing:
    case Phase::Session:
    case Phase::Redirecting:
      break;
  }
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
    if (peer->state != ENET_PEER_STATE_DISCONNECTED) waiting = true;
  }
  if (!waiting) FinishClosing();
}

std::string RealtimeClient::ServerAddress() const { return connectedAddress_; }

// ---------------------------------------------------------------- service

void RealtimeClient::Service() {
  if (inService_) return;  // a handler called Service() again
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{inService_};
  inService_ = true;

  const double now = clock_();
  if (disconnectNoticePending_) {
    disconnectNoticePending_ = false;
    Notify([](RealtimeCallbacks& c) { c.OnDisconnectedFromRealtime(); });
  }
  if (phase_ == Phase::Waiting && now >= nextAttemptAt_) StartAttempt(now);

  ENetEvent event;
  for (int handled = 0; host_ && handled < kMaxEventsPerService; ++handled) {
    if (enet_host_service(host_.get(), &event, 0) <= 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: HandleConnect(event.peer, now); break;
      case ENET_EVENT_TYPE_RECEIVE:
        HandlePacket(event.peer, event.packet, now);
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: HandleDisconnect(event.peer, event.data); break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }

  if (phase_ == Phase::Probing && firstProbeAnswerAt_ >= 0 && now - firstProbeAnswerAt_ >= settings_.regionProbeWindowSeconds) {
    ChooseRegion();
  }
  if (phase_ == Phase::Session) {
    if (now >= nextStatsAt_) {
      nextStatsAt_ = now + settings_.statsIntervalSeconds;
      SendReliable(Message<wire::StatsRequest>([](auto& fbb) { return wire::CreateStatsRequest(fbb); }));
    }
    FlushEvents(now, false);
    lastRoundTrip_ = static_cast<int>(peer_->roundTripTime);
  }
  if (host_) enet_host_flush(host_.get());
}

void RealtimeClient::SendReliable(std::vector<std::uint8_t> bytes) {
  if (peer_ == nullptr) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet != nullptr && enet_peer_send(peer_, proto::kReliableChannel, packet) != 0) enet_packet_destroy(packet);
}

void RealtimeClient::FlushEvents(double now, bool force) {
  if (peer_ == nullptr) return;
  if (!force) {
    if (now + 1e-9 < nextSendAt_) return;
    nextSendAt_ = std::max(nextSendAt_ + 1.0 / sendRate_, now);
  }
  for (auto it = outgoing_.begin(); it != outgoing_.end();) {
    if (it->dueAt > now + 1e-9) {
      ++it;
      continue;
    }
    ENetPacket* packet =
        enet_packet_create(it->packet.data(), it->packet.size(), it->reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    const std::uint8_t channel = it->reliable ? proto::kReliableChannel : proto::kUnreliableChannel;
    if (packet != nullptr && enet_peer_send(peer_, channel, packet) != 0) enet_packet_destroy(packet);
    it = outgoing_.erase(it);
  }
  // Held-back events still on their way when the room is left are lost.
  if (force) outgoing_.clear();
}

// ---------------------------------------------------------------- incoming

std::shared_ptr<RealtimePlayer> RealtimeClient::MutablePlayer(int id) const {
  if (id == local_->id_) return local_;
  for (const auto& player : others_) {
    if (player->id_ == id) return player;
  }
  return nullptr;
}

void RealtimeClient::HandlePacket(ENetPeer* peer, ENetPacket* packet, double now) {
  if (peer != peer_ || (phase_ != Phase::Introducing && phase_ != Phase::Session && phase_ != Phase::Redirecting)) return;
  const wire::Envelope* envelope = proto::Verify({packet->data, packet->dataLength});
  if (envelope == nullptr) {
    Log(LogLevel::Error, "Dropping a malformed message from the relay");
    return;
  }
  if (phase_ == Phase::Redirecting) {
    // The new node answers the ticket's request right after the welcome.
    const auto* welcome = envelope->body_as_Welcome();
    if (welcome == nullptr) return;
    local_->id_ = welcome->player_id();
    phase_ = Phase::Session;
    connectedAddress_ = proto::FormatAddress(peer_->address);
    lastRoundTrip_ = static_cast<int>(peer_->roundTripTime);
    nextStatsAt_ = now;
    nextSendAt_ = now;
    ticket_.clear();
    ticketMac_.clear();
    return;
  }
  if (phase_ == Phase::Introducing) {
    const auto* welcome = envelope->body_as_Welcome();
    if (welcome == nullptr) return;
    local_->id_ = welcome->player_id();
    phase_ = Phase::Session;
    state_ = ClientState::Connected;
    consecutiveFailures_ = 0;
    nextStatsAt_ = now;
    nextSendAt_ = now;
    if (autoJoinLobby_) JoinLobby();
    Notify([](RealtimeCallbacks& c) { c.OnConnectedToRealtime(); });
    if (phase_ == Phase::Session) Notify([](RealtimeCallbacks& c) { c.OnConnectedToMaster(); });
    return;
  }

  switch (envelope->body_type()) {
    case wire::Body::LobbyJoined:
      inLobby_ = true;
      Notify([](RealtimeCallbacks& c) { c.OnJoinedLobby(); });
      break;
    case wire::Body::LobbyLeft:
      inLobby_ = false;
      roomList_.clear();
      Notify([](RealtimeCallbacks& c) { c.OnLeftLobby(); });
      break;
    case wire::Body::RoomList: {
      const auto* list = envelope->body_as_RoomList();
      if (list->full()) {
        roomList_.clear();
      } else {
        // Entries marked removed by the previous update have been seen: drop them now.
        std::erase_if(roomList_, [](const RoomInfo& r) { return r.removed; });
      }
      if (list->rooms() != nullptr) {
        for (const wire::RoomEntry* entry : *list->rooms()) {
          RoomInfo info = ToRoomInfo(*entry);
          auto it = std::find_if(roomList_.begin(), roomList_.end(), [&](const RoomInfo& r) { return r.name == info.name; });
          if (it != roomList_.end()) {
            *it = std::move(info);
          } else if (!info.removed) {
            roomList_.push_back(std::move(info));
          }
        }
      }
      Notify([](RealtimeCallbacks& c) { c.OnReceivedRoomListUpdate(); });
      break;
    }
    case wire::Body::RoomJoined: {
      const auto* joined = envelope->body_as_RoomJoined();
      roomRequestPending_ = false;
      lobbyBeforeRedirect_ = false;
      leavingRoom_ = false;
      if (inLobby_) {
        inLobby_ = false;
        roomList_.clear();
        Notify([](RealtimeCallbacks& c) { c.OnLeftLobby(); });
      }
      others_.clear();
      RoomState room;
      room.name = joined->name() ? joined->name()->str() : std::string();
      room.maxPlayers = joined->max_players();
      room.open = joined->open();
      room.visible = joined->visible();
      room.masterClientId = joined->master_id();
      if (joined->players() != nullptr) {
        for (const wire::PlayerEntry* entry : *joined->players()) {
          if (entry->id() == local_->id_) continue;
          auto player = std::make_shared<RealtimePlayer>(entry->id(), entry->nickname() ? entry->nickname()->str() : "", false);
          player->isMasterClient_ = entry->id() == room.masterClientId;
          others_.push_back(std::move(player));
        }
      }
      local_->isMasterClient_ = local_->id_ == room.masterClientId;
      room.playerCount = static_cast<int>(others_.size()) + 1;
      room_ = std::move(room);
      roomSerial_ = joined->serial();
      if (joined->created()) Notify([](RealtimeCallbacks& c) { c.OnCreatedRoom(); });
      Notify([](RealtimeCallbacks& c) { c.OnJoinedRoom(); });
      break;
    }
    case wire::Body::RoomLeft:
      room_.reset();
      others_.clear();
      leavingRoom_ = false;
      outgoing_.clear();
      local_->isMasterClient_ = false;
      if (autoJoinLobby_) JoinLobby();
      Notify([](RealtimeCallbacks& c) { c.OnLeftRoom(); });
      break;
    case wire::Body::PlayerEntered: {
      const auto* entered = envelope->body_as_PlayerEntered();
      if (!room_ || entered->player() == nullptr) break;
      const auto* entry = entered->player();
      auto player = std::make_shared<RealtimePlayer>(entry->id(), entry->nickname() ? entry->nickname()->str() : "", false);
      others_.push_back(player);
      room_->playerCount = static_cast<int>(others_.size()) + 1;
      Notify([&player](RealtimeCallbacks& c) { c.OnRealtimePlayerConnected(player); });
      break;
    }
    case wire::Body::PlayerLeft: {
      const int id = envelope->body_as_PlayerLeft()->id();
      auto it = std::find_if(others_.begin(), others_.end(), [id](const auto& p) { return p->id_ == id; });
      if (!room_ || it == others_.end()) break;
      PlayerHandle player = *it;
      others_.erase(it);
      room_->playerCount = static_cast<int>(others_.size()) + 1;
      Notify([&player](RealtimeCallbacks& c) { c.OnRealtimePlayerDisconnected(player); });
      break;
    }
    case wire::Body::MasterSwitched: {
      if (!room_) break;
      room_->masterClientId = envelope->body_as_MasterSwitched()->master_id();
      local_->isMasterClient_ = local_->id_ == room_->masterClientId;
      for (auto& player : others_) player->isMasterClient_ = player->id_ == room_->masterClientId;
      PlayerHandle master = MutablePlayer(room_->masterClientId);
      if (master) Notify([&master](RealtimeCallbacks& c) { c.OnMasterClientSwitched(master); });
      break;
    }
    case wire::Body::RoomFlagsChanged: {
      if (!room_) break;
      const auto* flags = envelope->body_as_RoomFlagsChanged();
      PropertyTable changed;
      if (flags->open().has_value()) {
        room_->open = *flags->open();
        changed.emplace_back("open", BoolText(room_->open));
      }
      if (flags->visible().has_value()) {
        room_->visible = *flags->visible();
        changed.emplace_back("visible", BoolText(room_->visible));
      }
      Notify([&changed](RealtimeCallbacks& c) { c.OnRealtimeCustomRoomPropertiesChanged(changed); });
      break;
    }
    case wire::Body::NicknameChanged: {
      const auto* change = envelope->body_as_NicknameChanged();
      auto player = MutablePlayer(change->id());
      if (!player || player == local_) break;
      player->nickname_ = change->nickname() ? change->nickname()->str() : std::string();
      const PropertyTable changed{{"nickname", player->nickname_}};
      PlayerHandle handle = player;
      Notify([&](RealtimeCallbacks& c) { c.OnRealtimePlayerPropertiesChanged(handle, changed); });
      break;
    }
    case wire::Body::OperationFailed: {
      const auto* failed = envelope->body_as_OperationFailed();
      roomRequestPending_ = false;
      // A request that failed on the node it was sent to: that node's lobby
      // takes the place of the one left behind.
      if (lobbyBeforeRedirect_) {
        lobbyBeforeRedirect_ = false;
        JoinLobby();
      }
      const std::int16_t code = failed->code();
      const std::string message = failed->message() ? failed->message()->str() : std::string();
      switch (failed->operation()) {
        case wire::Operation::CreateRoom:
          Notify([&](RealtimeCallbacks& c) { c.OnRealtimeCreateRoomFailed(code, message); });
          break;
        case wire::Operation::JoinRoom:
          Notify([&](RealtimeCallbacks& c) { c.OnRealtimeJoinRoomFailed(code, message); });
          break;
        case wire::Operation::JoinRandomRoom:
          Notify([&](RealtimeCallbacks& c) { c.OnRealtimeRandomJoinFailed(code, message); });
          break;
      }
      break;
    }
    case wire::Body::Event: {
      const auto* event = envelope->body_as_Event();
      // An event still in flight when we left its room is not delivered.
      if (!room_ || event->room_serial() != roomSerial_) break;
      std::optional<std::span<const std::uint8_t>> content;
      if (event->content() != nullptr) content.emplace(event->content()->data(), event->content()->size());
      const auto snapshot = eventReceivers_;
      for (RealtimeEventReceiver* receiver : snapshot) {
        if (std::find(eventReceivers_.begin(), eventReceivers_.end(), receiver) == eventReceivers_.end()) continue;
        receiver->OnEvent(event->code(), content, event->sender());
      }
      break;
    }
    case wire::Body::Redirect: {
      const auto* redirect = envelope->body_as_Redirect();
      if (redirect->address() == nullptr || redirect->ticket() == nullptr || redirect->ticket_mac() == nullptr) {
        Log(LogLevel::Warning, "Ignoring an incomplete redirect from the relay");
        break;
      }
      FollowRedirect(redirect->address()->str(), {redirect->ticket()->begin(), redirect->ticket()->end()},
                     {redirect->ticket_mac()->begin(), redirect->ticket_mac()->end()});
      break;
    }
    case wire::Body::Stats: {
      const auto* stats = envelope->body_as_Stats();
      playersOnService_ = stats->players_on_label();
      roomsOnService_ = stats->rooms_on_label();
      break;
    }
    default:
      Log(LogLevel::Warning, "Ignoring an unexpected message from the relay");
      break;
  }
}

void RealtimeClient::FollowRedirect(const std::string& target, std::vector<std::uint8_t> ticket, std::vector<std::uint8_t> mac) {
  const auto address = proto::ParseAddress(target);
  if (!address || !roomRequestPending_) {
    Log(LogLevel::Warning, "Ignoring an unusable redirect from the relay");
    return;
  }
  ticket_ = std::move(ticket);
  ticketMac_ = std::move(mac);
  // The node left behind is told at once; the request goes on at the new one.
  enet_peer_disconnect_now(peer_, static_cast<enet_uint32>(proto::DisconnectReason::ClientLeaving));
  peer_ = enet_host_connect(host_.get(), &*address, proto::kChannelCount, 0);
  if (peer_ == nullptr) {
    LoseConnection(DisconnectCause::ServiceUnreachable);
    return;
  }
  Configure(*peer_);
  phase_ = Phase::Redirecting;
  Log(LogLevel::Info, "Following the relay's redirect to " + fg::text::Printable(target));
  if (inLobby_) {
    inLobby_ = false;
    roomList_.clear();
    lobbyBeforeRedirect_ = autoJoinLobby_;
    Notify([](RealtimeCallbacks& c) { c.OnLeftLobby(); });
  }
}

// ---------------------------------------------------------------- lobby and rooms

bool RealtimeClient::JoinLobby() {
  if (state_ != ClientState::Connected || room_ || roomRequestPending_ || inLobby_) return false;
  SendReliable(Message<wire::JoinLobby>([](auto& fbb) { return wire::CreateJoinLobby(fbb); }));
  return true;
}

bool RealtimeClient::CreateRoom(const std::optional<std::string>& name, const RoomOptions& options) {
  if (state_ != ClientState::Connected) {
    Log(LogLevel::Warning, "CreateRoom refused: the client is not connected");
    return false;
  }
  if (room_ || roomRequestPending_) {
    Log(LogLevel::Warning, "CreateRoom refused: the client is in a room or on its way into one");
    return false;
  }
  if (name && !proto::IsValidName(*name)) {
    Log(LogLevel::Warning, "CreateRoom refused: a room name must be 1 to 64 printable bytes");
    return false;
  }
  SendReliable(Message<wire::CreateRoom>([&](auto& fbb) {
    return wire::CreateCreateRoomDirect(fbb, name ? name->c_str() : nullptr, options.maxPlayers, options.isOpen,
                                        options.isVisible);
  }));
  roomRequestPending_ = true;
  return true;
}

bool RealtimeClient::JoinRoom(std::string_view name) {
  if (state_ != ClientState::Connected) {
    Log(LogLevel::Warning, "JoinRoom refused: the client is not connected");
    return false;
  }
  if (room_ || roomRequestPending_) {
    Log(LogLevel::Warning, "JoinRoom refused: the client is in a room or on its way into one");
    return false;
  }
  if (!proto::IsValidName(name)) {
    Log(LogLevel::Warning, "JoinRoom refused: a room name must be 1 to 64 printable bytes");
    return false;
  }
  const std::string roomName(name);
  SendReliable(Message<wire::JoinRoom>([&](auto& fbb) { return wire::CreateJoinRoomDirect(fbb, roomName.c_str()); }));
  roomRequestPending_ = true;
  return true;
}

bool RealtimeClient::JoinRandomRoom() {
  if (state_ != ClientState::Connected) {
    Log(LogLevel::Warning, "JoinRandomRoom refused: the client is not connected");
    return false;
  }
  if (room_ || roomRequestPending_) {
    Log(LogLevel::Warning, "JoinRandomRoom refused: the client is in a room or on its way into one");
    return false;
  }
  SendReliable(Message<wire::JoinRandomRoom>([](auto& fbb) { return wire::CreateJoinRandomRoom(fbb); }));
  roomRequestPending_ = true;
  return true;
}

bool RealtimeClient::LeaveRoom(bool /*becomeInactive*/) {
  if (state_ != ClientState::Connected || !room_ || leavingRoom_) {
    Log(LogLevel::Warning, "LeaveRoom refused: the client is not in a room");
    return false;
  }
  // What was raised before leaving goes out before the leave request.
  FlushEvents(clock_(), true);
  SendReliable(Message<wire::LeaveRoom>([](auto& fbb) { return wire::CreateLeaveRoom(fbb); }));
  leavingRoom_ = true;
  return true;
}

bool RealtimeClient::SetRoomFlag(bool isOpen, bool value) {
  const char* what = isOpen ? "SetRoomOpen" : "SetRoomVisible";
  if (state_ != ClientState::Connected || !room_ || leavingRoom_) {
    Log(LogLevel::Warning, std::string(what) + " refused: the client is not in a room");
    return false;
  }
  if (room_->masterClientId != local_->id_) {
    Log(LogLevel::Warning, std::string(what) + " refused: only the master client may change the room's flags");
    return false;
  }
  bool& flag = isOpen ? room_->open : room_->visible;
  if (flag == value) return true;
  flag = value;
  SendReliable(Message<wire::SetRoomFlags>([&](auto& fbb) {
    wire::SetRoomFlagsBuilder builder(fbb);
    if (isOpen) {
      builder.add_open(value);
    } else {
      builder.add_visible(value);
    }
    return builder.Finish();
  }));
  return true;
}

bool RealtimeClient::SetRoomOpen(bool open) { return SetRoomFlag(true, open); }
bool RealtimeClient::SetRoomVisible(bool visible) { return SetRoomFlag(false, visible); }

// ---------------------------------------------------------------- players

std::vector<PlayerHandle> RealtimeClient::OtherPlayers() const { return {others_.begin(), others_.end()}; }

PlayerHandle RealtimeClient::MasterClient() const { return room_ ? MutablePlayer(room_->masterClientId) : nullptr; }

PlayerHandle RealtimeClient::FindPlayer(int id) const { return MutablePlayer(id); }

bool RealtimeClient::SetNickname(std::string_view nickname) {
  if (!IsValidNickname(nickname)) {
    Log(LogLevel::Warning, "SetNickname refused: a nickname must be at most 64 printable bytes");
    return false;
  }
  local_->nickname_ = std::string(nickname);
  if (phase_ == Phase::Introducing || phase_ == Phase::Session) {
    const std::string name = local_->nickname_;
    SendReliable(Message<wire::SetNickname>([&](auto& fbb) { return wire::CreateSetNicknameDirect(fbb, name.c_str()); }));
  }
  return true;
}

// ---------------------------------------------------------------- events

bool RealtimeClient::RaiseEvent(std::uint8_t eventCode, std::span<const std::uint8_t> content, bool reliable,
                                const RaiseEventOptions& options) {
  return RaiseEventImpl(eventCode, content, reliable, options);
}

bool RealtimeClient::RaiseEvent(std::uint8_t eventCode, std::nullopt_t, bool reliable, const RaiseEventOptions& options) {
  return RaiseEventImpl(eventCode, std::nullopt, reliable, options);
}

bool RealtimeClient::RaiseEventImpl(std::uint8_t code, std::optional<std::span<const std::uint8_t>> content, bool reliable,
                                    const RaiseEventOptions& options) {
  if (state_ != ClientState::Connected || !room_ || leavingRoom_) {
    Log(LogLevel::Warning, kNotInRoomWarning);
    return false;
  }
  if (code >= proto::kFirstReservedEventCode) {
    Log(LogLevel::Warning, "RaiseEvent refused: event codes 200 and up are reserved");
    return false;
  }
  const std::size_t size = content ? content->size() : 0;
  const std::size_t limit = reliable ? proto::kMaxReliableContent : proto::kMaxUnreliableContent;
  if (size > limit) {
    Log(LogLevel::Warning, "RaiseEvent refused: " + std::to_string(size) + " bytes of content are over the bound of " +
                               std::to_string(limit) + " bytes for " + (reliable ? "reliable" : "unreliable") + " events");
    return false;
  }
  flatbuffers::FlatBufferBuilder fbb(size + 64);
  flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>> bytes;
  if (content) bytes = fbb.CreateVector(content->data(), content->size());
  const auto receivers = options.receivers == ReceiverGroup::All ? wire::Receivers::All : wire::Receivers::Others;
  proto::Finish(fbb, wire::CreateRaiseEvent(fbb, code, bytes, receivers));

  const double now = clock_();
  OutgoingEvent event{Bytes(fbb), reliable, now};
  if (!reliable && (settings_.unreliableDropShare > 0 || settings_.unreliableDelayShare > 0)) {
    const double roll = Random01();
    if (roll < settings_.unreliableDropShare) return true;  // lost on the way, as the setting asks
    if (roll < settings_.unreliableDropShare + settings_.unreliableDelayShare) event.dueAt = now + settings_.unreliableDelaySeconds;
  }
  outgoing_.push_back(std::move(event));
  return true;
}

void RealtimeClient::AddEventReceiver(RealtimeEventReceiver& receiver) {
  if (std::find(eventReceivers_.begin(), eventReceivers_.end(), &receiver) == eventReceivers_.end()) {
    eventReceivers_.push_back(&receiver);
  }
}

void RealtimeClient::RemoveEventReceiver(RealtimeEventReceiver& receiver) { std::erase(eventReceivers_, &receiver); }

void RealtimeClient::AddCallbackTarget(RealtimeCallbacks& target) {
  if (std::find(callbacks_.begin(), callbacks_.end(), &target) == callbacks_.end()) callbacks_.push_back(&target);
}

void RealtimeClient::RemoveCallbackTarget(RealtimeCallbacks& target) { std::erase(callbacks_, &target); }

// ---------------------------------------------------------------- figures

int RealtimeClient::RoundTripTime() const {
  if (peer_ != nullptr && (phase_ == Phase::Session || phase_ == Phase::Introducing)) {
    return static_cast<int>(peer_->roundTripTime);
  }
  return lastRoundTrip_;
}

void RealtimeClient::SetSendRate(int perSecond) { sendRate_ = std::clamp(perSecond, 1, kMaxRate); }
void RealtimeClient::SetSerializationRate(int perSecond) { serializationRate_ = std::clamp(perSecond, 1, kMaxRate); }

}  // namespace fg::realtime
