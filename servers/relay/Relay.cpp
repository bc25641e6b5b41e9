#include "relay/Relay.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/Assert.h"

namespace relay {

namespace wire = realtime::wire;
namespace proto = realtime::protocol;

namespace {

constexpr std::size_t kMaxRoomPlayers = 255;
// Pieces of a room list: well under the client packet bound and the
// verifier's table bound. An entry costs its name plus at most this much.
constexpr std::size_t kRoomListPieceBytes = 32 * 1024;
constexpr std::size_t kRoomListPieceEntries = 500;
constexpr std::size_t kRoomEntryBytes = 48;
constexpr double kSilentCheckInterval = 0.5;  // seconds between scans for silent peers
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;
// ENet reads at most this many datagrams from the socket per service call.
constexpr std::uint32_t kDatagramsPerRead = 256;
// Free peer slots kept in ENet's view at least (see FitPeerWindow). A free
// slot in view costs each service call a state check, a cache miss with
// thousands of slots; a connection that finds no slot costs its client a
// retry half a second or more later, so a burst of thousands would miss its
// time-out. While the socket is batched the window grows the moment a
// datagram asks for a connection, so a few spare slots do; served plainly,
// the margin alone must take a burst: this many, or half the slots in use.
constexpr std::size_t kSpareSlotsWatched = 8;
constexpr std::size_t kSpareSlots = 512;

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

enet_uint32 Reason(proto::DisconnectReason reason) { return static_cast<enet_uint32>(reason); }

}  // namespace

Relay::Relay(RelayOptions options) : options_(std::move(options)), fbb_(1024) {
  if (!options_.clock) options_.clock = SteadySeconds;
}

Relay::~Relay() { Shutdown(); }

void Relay::Log(std::string_view line) const {
  if (options_.log) options_.log(line);
}

double Relay::Now() const { return options_.clock(); }

bool Relay::Start() {
  if (host_) return true;
  if (!enet_.ok()) {
    error_ = "ENet could not be initialized";
    return false;
  }
  const auto address = proto::ParseAddress(options_.listen);
  if (!address) {
    error_ = "not a usable listen address: '" + options_.listen + "' (expected host:port)";
    return false;
  }
  if (options_.maxPeers == 0 || options_.maxPeers > ENET_PROTOCOL_MAXIMUM_PEER_ID) {
    error_ = "the peer limit must be 1 to " + std::to_string(ENET_PROTOCOL_MAXIMUM_PEER_ID);
    return false;
  }
  host_.reset(enet_host_create(&*address, options_.maxPeers, proto::kChannelCount, 0, 0));
  if (!host_) {
    error_ = "could not listen on " + options_.listen;
    return false;
  }
  ConfigureHost(*host_);
  socket_.emplace(host_->socket);
  socket_->WatchConnectionRequests([this] {
    if (host_->peerCount < allocatedPeers_) ++host_->peerCount;
  });
  allocatedPeers_ = host_->peerCount;
  if (!options_.entry.empty() && !StartEntry()) {
    socket_.reset();
    host_.reset();
    return false;
  }
  FitPeerWindow();
  if (options_.region && !StartRegion()) {
    entry_.reset();
    socket_.reset();
    host_.reset();
    return false;
  }
  nextSilentCheckAt_ = Now() + kSilentCheckInterval;
  started_.store(true);
  PublishFigures();
  return true;
}

void Relay::ConfigureHost(ENetHost& host) {
  // ENet refuses bigger packets and bounds what a peer may keep waiting, so
  // one peer cannot make the relay buffer megabytes.
  host.maximumPacketSize = proto::kMaxClientPacket;
  host.maximumWaitingData = 4 * proto::kMaxClientPacket;
  // A burst of new connections or a busy pass must not overflow the socket:
  // a datagram the kernel drops costs its sender a retry. The kernel caps
  // what is asked at its own maximum.
  enet_socket_set_option(host.socket, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
  enet_socket_set_option(host.socket, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
}

std::uint16_t Relay::Port() const { return host_ ? host_->address.port : 0; }

std::uint16_t Relay::EntryPort() const { return entry_ ? entry_->host->address.port : 0; }

int Relay::DuplicateEntrySocket() const { return entry_ ? fcntl(entry_->host->socket, F_DUPFD_CLOEXEC, 0) : -1; }

std::string Relay::ListenAddress() const { return host_ ? proto::FormatAddress(host_->address) : std::string(); }

void Relay::Shutdown() {
  if (!host_) return;
  if (directory_) LeaveRegion();
  host_->peerCount = allocatedPeers_;  // ENet resets every slot it was made with
  if (entry_) entry_->host->peerCount = entry_->allocatedPeers;
  for (auto& [enet, peer] : peers_) enet_peer_disconnect_now(enet, Reason(proto::DisconnectReason::Shutdown));
  peers_.clear();
  seats_.clear();
  spectators_.clear();
  labels_.clear();
  dirtyLabels_.clear();
  if (entry_) entry_->socket.reset();
  entry_.reset();
  socket_.reset();  // writes the farewells, and lets go of the socket before ENet closes it
  host_.reset();
  started_.store(false);
  PublishFigures();
}

void Relay::Run(const std::atomic<bool>& stop, std::uint32_t sliceMs, const std::atomic<bool>* drain) {
  // Every pass walks all of ENet's peer slots a few times, whatever it
  // carries: with many peers and a steady trickle, back-to-back passes would
  // carry a datagram or two each and spend the core on walks. So a pass
  // begins no sooner than a spacing that grows with the peers (the walks'
  // cost) after the one before, unless that one left datagrams in the socket.
  // A relay with few peers, or an idle one, answers at once. The sleep ends
  // late by the thread's timer slack (about 70 us with the default 50 us):
  // a slack of 1 us took some 90 us off the median round trip at 20 to 40 %
  // more CPU per player, the trade the spacing itself sets, so it is left.
  while (!stop.load(std::memory_order_relaxed) && host_) {
    if (drain != nullptr && drain->load(std::memory_order_relaxed)) {
      Drain();
      if (Drained()) break;
    }
    const auto start = std::chrono::steady_clock::now();
    Poll(sliceMs);
    const double spacing =
        std::min<double>(options_.maxPassMicros, options_.passMicrosPerPeer * static_cast<double>(peers_.size()));
    if (spacing >= 1.0 && lastPassDatagrams_ > 0 && lastPassDatagrams_ < kDatagramsPerRead) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(spacing)));
    }
  }
}

void Relay::Poll(std::uint32_t timeoutMs) {
  if (!host_) return;
  // One read of each socket per pass; everything queued in the pass goes out
  // in one flush at its end. With an entry beside the relay's own address,
  // the pass waits on both sockets, then reads each without a wait.
  int handled = 0;
  if (entry_) {
    if (timeoutMs > 0) {
      const ENetSocket sockets[] = {host_->socket, entry_->host->socket};
      BatchedSocket::WaitForAny(sockets, timeoutMs);
    }
    lastPassDatagrams_ = std::max(Serve(*entry_->host, 0, handled), Serve(*host_, 0, handled));
  } else {
    lastPassDatagrams_ = Serve(*host_, timeoutMs, handled);
  }
  PushLobbyUpdates();
  if (directory_) RegionTick(Now());
  PushLobbyUpdates();  // what the directory's answers changed
  DropSilentPeers(Now());
  ExpireSeats(Now());
  PumpSpectators();
  if (entry_) {
    enet_host_flush(entry_->host.get());
    entry_->socket->Flush();
  }
  enet_host_flush(host_.get());
  socket_->Flush();
  EndPassAccounting();
  FitPeerWindow();
  PublishFigures();
}

std::uint32_t Relay::Serve(ENetHost& host, std::uint32_t timeoutMs, int& handled) {
  // One read of the socket (enet_host_service takes up to 256 datagrams and
  // walks the peer slots around it); enet_host_check_events then hands out
  // what that read brought. What is still in the socket waits for the next
  // pass, which comes at once.
  ENetEvent event;
  const std::uint32_t receivedBefore = host.totalReceivedPackets;
  int result = enet_host_service(&host, &event, timeoutMs);
  const std::uint32_t datagrams = host.totalReceivedPackets - receivedBefore;
  // The clock is read once per read of the socket, not once per event.
  const double now = Now();
  if (directory_) NoticePause(now);
  while (result > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: HandleConnect(event.peer, now); break;
      case ENET_EVENT_TYPE_RECEIVE: {
        if (Peer* peer = PeerOf(event.peer)) HandleReceive(*peer, *event.packet, now);
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        // A player that says goodbye has left: its seat is not kept.
        if (Peer* peer = PeerOf(event.peer); peer && event.data == Reason(proto::DisconnectReason::ClientLeaving))
          ForgetSeat(*peer);
        RemovePeer(event.peer);
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
    // Checked before the next event is taken out of ENet: one taken out and
    // left unhandled would be lost, with its packet or its peer.
    if (++handled >= options_.maxEventsPerPoll) break;
    result = enet_host_check_events(&host, &event);
  }
  return datagrams;
}

void Relay::PublishFigures() {
  RelayFigures figures;
  figures.counters = counters_;
  figures.peers = peers_.size();
  for (const auto& [name, label] : labels_) {
    figures.players += label->players;
    figures.rooms += static_cast<int>(label->rooms.size());
  }
  figures.draining = draining_;
  figures.inRegion = directory_ != nullptr;
  if (directory_) {
    figures.directoryReachable = directory_->Reachable();
    figures.directoryErrors = directory_->Errors();
    figures.directoryRoundTripSeconds = directory_->LastRoundTripSeconds();
  }
  std::lock_guard lock(figuresMutex_);
  figures_ = figures;
}

RelayFigures Relay::Figures() const {
  std::lock_guard lock(figuresMutex_);
  return figures_;
}

bool Relay::Ready() const {
  const RelayFigures figures = Figures();
  return started_.load() && !figures.draining && (!figures.inRegion || figures.directoryReachable);
}

Relay::Peer* Relay::PeerOf(ENetPeer* enet) { return static_cast<Peer*>(enet->data); }

std::size_t Relay::Deliver(std::span<ENetPeer* const> to, ENetPacket* packet, bool reliable) {
  if (packet == nullptr) return 0;
  std::size_t queued = 0;
  for (ENetPeer* enet : to) {
    Peer* peer = PeerOf(enet);
    if (peer == nullptr) continue;
    if (reliable) {
      if (!peer->reliableQueued) {
        peer->reliableQueued = true;
        reliableTouched_.push_back(enet);
      }
    } else {
      // ENet sends every unreliable packet at the next flush, so what waits
      // for a peer is what this pass queued: past the bound it is dropped.
      if (peer->unreliableBytes + packet->dataLength > options_.maxUnreliableBytesPerPass) {
        ++counters_.unreliableDropped;
        continue;
      }
      if (peer->unreliableBytes == 0) unreliableTouched_.push_back(enet);
      peer->unreliableBytes += packet->dataLength;
    }
    if (enet_peer_send(enet, reliable ? proto::kReliableChannel : proto::kUnreliableChannel, packet) == 0) ++queued;
  }
  // ENet counts references per queued send; a packet nobody took is ours.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
  return queued;
}

void Relay::Deliver(ENetPeer* to, bool reliable) {
  ENetPeer* const one[] = {to};
  Deliver(one, proto::MakePacket(fbb_, reliable), reliable);
}

std::size_t Relay::ReliableBacklog(const ENetPeer& enet) {
  // Sent and not yet acknowledged, plus what ENet holds back because the
  // peer's window is full. Each waiting command also costs ENet its own record.
  std::size_t bytes = enet.reliableDataInTransit;
  const ENetListNode* end = &enet.outgoingCommands.sentinel;
  for (const ENetListNode* node = end->next; node != end; node = node->next) {
    const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(node);
    bytes += command->fragmentLength + sizeof(ENetOutgoingCommand);
  }
  return bytes;
}

void Relay::EndPassAccounting() {
  for (ENetPeer* enet : unreliableTouched_) {
    if (Peer* peer = PeerOf(enet)) peer->unreliableBytes = 0;
  }
  unreliableTouched_.clear();
  // A peer that does not take in what it is sent reliably (a slow or dead
  // reader) is let go once its backlog passes the bound: its memory stays
  // bounded, and ENet stops walking an ever longer queue on every flush.
  std::vector<ENetPeer*> behind;
  for (ENetPeer* enet : reliableTouched_) {
    Peer* peer = PeerOf(enet);
    if (peer == nullptr) continue;
    peer->reliableQueued = false;
    if (ReliableBacklog(*enet) > options_.maxReliableBacklogBytes) behind.push_back(enet);
  }
  reliableTouched_.clear();
  for (ENetPeer* enet : behind) {
    Peer* peer = PeerOf(enet);
    if (peer == nullptr) continue;
    ++counters_.backlogDisconnects;
    Log("disconnecting " + proto::FormatAddress(enet->address) + " (player " + std::to_string(peer->id) +
        "): more than " + std::to_string(options_.maxReliableBacklogBytes) + " bytes wait to be sent to it");
    RemovePeer(enet);
    enet_peer_disconnect_now(enet, Reason(proto::DisconnectReason::SendBacklog));
  }
}

void Relay::FitPeerWindow() {
  // ENet walks all of host->peerCount slots on every service call and flush,
  // whether a slot is used or not: with thousands of slots that walk costs
  // more than forwarding an event. The host is made with every slot the peer
  // limit allows, but only a window of them, the used ones plus a margin, is
  // shown to ENet. ENet gives a new connection the lowest free slot, so the
  // used slots stay packed at the bottom; the window grows before it runs out
  // of free slots and shrinks only over slots that are entirely free.
  // The scan runs down from the top and stops at the first slot in use.
  const auto fit = [](ENetHost& host, const BatchedSocket& socket, std::size_t allocated) {
    std::size_t top = host.peerCount;
    while (top > 0 && host.peers[top - 1].state == ENET_PEER_STATE_DISCONNECTED) --top;
    // Unwatched, the margin grows with the slots in use, so that a burst of
    // connections finds room within a few passes instead of waiting for
    // ENet's retries.
    const std::size_t spare = socket.Batching() ? kSpareSlotsWatched : std::max(kSpareSlots, top / 2);
    host.peerCount = std::min(allocated, top + spare);
  };
  fit(*host_, *socket_, allocatedPeers_);
  if (entry_) fit(*entry_->host, *entry_->socket, entry_->allocatedPeers);
}

bool Relay::StartEntry() {
  const auto address = proto::ParseAddress(options_.entry);
  if (!address) {
    error_ = "not a usable entry address: '" + options_.entry + "' (expected host:port)";
    return false;
  }
  // Made unbound, so that the socket shares its address before it binds.
  Entry& entry = entry_.emplace();
  entry.host.reset(enet_host_create(nullptr, options_.maxPeers, proto::kChannelCount, 0, 0));
  const int one = 1;
  if (!entry.host || setsockopt(entry.host->socket, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
      enet_socket_bind(entry.host->socket, &*address) != 0 ||
      enet_socket_get_address(entry.host->socket, &entry.host->address) != 0) {
    error_ = "could not listen on " + options_.entry + " beside the node's other threads";
    entry_.reset();
    return false;
  }
  ConfigureHost(*entry.host);
  entry.allocatedPeers = entry.host->peerCount;
  entry.socket.emplace(entry.host->socket);
  entry_->socket->WatchConnectionRequests([this] {
    if (entry_->host->peerCount < entry_->allocatedPeers) ++entry_->host->peerCount;
  });
  return true;
}

// ---------------------------------------------------------------- peers

void Relay::HandleConnect(ENetPeer* enet, double now) {
  Peer peer;
  peer.enet = enet;
  peer.connectedAt = now;
  peer.tokens = options_.messageBurst;
  peer.refilledAt = now;
  Peer& stored = peers_[enet] = std::move(peer);
  enet->data = &stored;  // the map's nodes stay where they are
  proto::SpreadPings(*enet);
}

void Relay::RemovePeer(ENetPeer* enet) {
  auto it = peers_.find(enet);
  if (it == peers_.end()) return;
  Peer& peer = it->second;
  if (peer.introduced) {
    if (peer.watching != nullptr) StopWatching(peer, false);
    if (peer.room != nullptr && !KeepSeat(peer)) LeaveRoom(peer, false);
    RemoveFromLobby(peer);
    --peer.label->players;
    QueueLabel(*peer.label);
  }
  enet->data = nullptr;
  peers_.erase(it);
}

void Relay::Violation(Peer& peer, std::string_view why) {
  ++counters_.violations;
  ENetPeer* enet = peer.enet;
  Log("disconnecting " + proto::FormatAddress(enet->address) + " (player " + std::to_string(peer.id) +
      "): " + std::string(why));
  ForgetSeat(peer);  // a player let go for what it sent does not come back
  RemovePeer(enet);  // peer is gone from here on
  enet_peer_disconnect_now(enet, Reason(proto::DisconnectReason::ProtocolViolation));
}

void Relay::DropSilentPeers(double now) {
  if (now < nextSilentCheckAt_) return;
  nextSilentCheckAt_ = now + kSilentCheckInterval;
  std::vector<ENetPeer*> silent;
  for (const auto& [enet, peer] : peers_) {
    if (!peer.introduced && now - peer.connectedAt >= options_.helloTimeoutSeconds) silent.push_back(enet);
  }
  for (ENetPeer* enet : silent) {
    RemovePeer(enet);
    enet_peer_disconnect_now(enet, Reason(proto::DisconnectReason::HelloTimeout));
  }
}

bool Relay::TakeToken(Peer& peer, double now) {
  peer.tokens = std::min(options_.messageBurst, peer.tokens + (now - peer.refilledAt) * options_.messageRatePerSecond);
  peer.refilledAt = now;
  if (peer.tokens < 1.0) return false;
  peer.tokens -= 1.0;
  return true;
}

void Relay::HandleReceive(Peer& peer, const ENetPacket& packet, double now) {
  if (!TakeToken(peer, now)) {
    ++counters_.rateDropped;
    return;
  }
  const bool reliable = (packet.flags & ENET_PACKET_FLAG_RELIABLE) != 0;
  if ((!reliable && packet.dataLength > proto::kMaxUnreliablePacket) || packet.dataLength > proto::kMaxClientPacket) {
    Violation(peer, "oversized message of " + std::to_string(packet.dataLength) + " bytes");
    return;
  }
  const wire::Envelope* envelope = proto::Verify({packet.data, packet.dataLength});
  if (envelope == nullptr) {
    Violation(peer, "malformed message");
    return;
  }
  const wire::Body type = envelope->body_type();
  if (!peer.introduced) {
    if (type == wire::Body::Rejoin && reliable) return OnRejoin(peer, *envelope->body_as_Rejoin());
    if (type != wire::Body::Hello) {
      Violation(peer, "message before the introduction");
      return;
    }
    OnHello(peer, *envelope->body_as_Hello());
    return;
  }
  if (type == wire::Body::RaiseEvent) {
    OnRaiseEvent(peer, *envelope->body_as_RaiseEvent(), reliable);
    return;
  }
  // Control messages must not be lost on the way, so they come reliably.
  if (!reliable) {
    Violation(peer, "control message sent unreliably");
    return;
  }
  switch (type) {
    case wire::Body::JoinLobby: OnJoinLobby(peer); break;
    case wire::Body::LeaveLobby: OnLeaveLobby(peer); break;
    case wire::Body::CreateRoom: OnCreateRoom(peer, *envelope->body_as_CreateRoom()); break;
    case wire::Body::JoinRoom: OnJoinRoom(peer, *envelope->body_as_JoinRoom()); break;
    case wire::Body::JoinRandomRoom: OnJoinRandomRoom(peer); break;
    case wire::Body::LeaveRoom:
      if (peer.room != nullptr) LeaveRoom(peer, true);
      break;
    case wire::Body::SetRoomFlags: OnSetRoomFlags(peer, *envelope->body_as_SetRoomFlags()); break;
    case wire::Body::SetNickname: OnSetNickname(peer, *envelope->body_as_SetNickname()); break;
    case wire::Body::StatsRequest: OnStatsRequest(peer); break;
    case wire::Body::MatchBegin: OnMatchBegin(peer, *envelope->body_as_MatchBegin()); break;
    case wire::Body::MatchInputs: OnMatchInputs(peer, *envelope->body_as_MatchInputs()); break;
    case wire::Body::WatchRoom: OnWatchRoom(peer, *envelope->body_as_WatchRoom()); break;
    case wire::Body::StopWatching:
      if (peer.watching != nullptr) StopWatching(peer, true);
      break;
    case wire::Body::Hello:
    case wire::Body::Rejoin: Violation(peer, "second introduction"); break;
    default: Violation(peer, "message of a kind only the relay sends"); break;
  }
}

// ---------------------------------------------------------------- messages

void Relay::OnHello(Peer& peer, const wire::Hello& hello) {
  const std::string_view label = hello.label() ? hello.label()->string_view() : std::string_view();
  const std::string_view nickname = hello.nickname() ? hello.nickname()->string_view() : std::string_view();
  if (!proto::IsValidName(label) || !(nickname.empty() || proto::IsValidName(nickname))) {
    Violation(peer, "unusable label or nickname");
    return;
  }
  auto& slot = labels_[std::string(label)];
  if (!slot) {
    slot = std::make_unique<Label>();
    slot->name = std::string(label);
  }
  peer.introduced = true;
  peer.id = nextPlayerId_++;
  peer.label = slot.get();
  peer.nickname = std::string(nickname);
  ++peer.label->players;

  fbb_.Clear();
  proto::Finish(fbb_, wire::CreateWelcome(fbb_, peer.id));
  Deliver(peer.enet, true);
  if (hello.ticket() != nullptr) RedeemTicket(peer, hello);
}

void Relay::OnJoinLobby(Peer& peer) {
  if (peer.room != nullptr) return;  // the lobby is for players outside rooms
  Label& label = *peer.label;
  if (!peer.inLobby) {
    label.lobby.push_back(&peer);
    peer.inLobby = true;
  }
  fbb_.Clear();
  proto::Finish(fbb_, wire::CreateLobbyJoined(fbb_));
  Deliver(peer.enet, true);

  std::vector<ListedRoom> rooms;
  for (const auto& [serial, room] : label.rooms) {
    if (!room.visible && !WatchOnly(room)) continue;
    if (rooms.size() == proto::kMaxListedRooms) break;
    rooms.push_back({room.name, static_cast<std::uint8_t>(Occupied(room)), room.maxPlayers, room.open, room.visible,
                     false, static_cast<std::uint8_t>(room.spectators.size()), WatchOnly(room)});
  }
  // Other nodes' rooms, as every lobby member of this label last saw them.
  if (directory_) {
    if (label.lobby.size() == 1) label.remote = RemoteRooms(label.name);
    for (const auto& [name, room] : label.remote) {
      if (rooms.size() == proto::kMaxListedRooms) break;
      rooms.push_back({room.name, room.playerCount, room.maxPlayers, room.open, !room.watchOnly, false, room.spectators,
                       room.watchOnly});
    }
  }
  ENetPeer* const recipient[] = {peer.enet};
  SendRoomList(recipient, rooms, true);
}

void Relay::OnLeaveLobby(Peer& peer) {
  if (!peer.inLobby) return;
  RemoveFromLobby(peer);
  fbb_.Clear();
  proto::Finish(fbb_, wire::CreateLobbyLeft(fbb_));
  Deliver(peer.enet, true);
}

void Relay::Refuse(Peer& peer, wire::Operation operation, proto::ErrorCode code) {
  const std::string_view message = proto::ErrorMessage(code);
  fbb_.Clear();
  const auto text = fbb_.CreateString(message.data(), message.size());
  proto::Finish(fbb_, wire::CreateOperationFailed(fbb_, operation, static_cast<std::int16_t>(code), text));
  Deliver(peer.enet, true);
}

std::size_t Relay::Capacity(const Room& room) { return room.maxPlayers == 0 ? kMaxRoomPlayers : room.maxPlayers; }

void Relay::OnCreateRoom(Peer& peer, const wire::CreateRoom& create) {
  if (peer.room != nullptr) return Refuse(peer, wire::Operation::CreateRoom, proto::ErrorCode::AlreadyInRoom);
  std::optional<std::string> name;
  if (create.name() != nullptr) {
    name = create.name()->str();
    if (!proto::IsValidName(*name)) return Refuse(peer, wire::Operation::CreateRoom, proto::ErrorCode::InvalidRoomName);
    if (peer.label->byName.contains(*name))
      return Refuse(peer, wire::Operation::CreateRoom, proto::ErrorCode::RoomNameTaken);
  }
  if (directory_) {
    // The region places the room on its least-loaded node. A name the node
    // makes itself is unique as it is; a chosen one is claimed first.
    TicketGrant grant;
    grant.operation = wire::TicketOperation::CreateRoom;
    grant.room = name;
    grant.maxPlayers = create.max_players();
    grant.open = create.open();
    grant.visible = create.visible();
    if (name) {
      if (IsGeneratedName(*name)) return Refuse(peer, wire::Operation::CreateRoom, proto::ErrorCode::InvalidRoomName);
      return ClaimAndCreate(peer, std::move(grant));
    }
    if (const DirectoryNode* node = LeastLoadedNode()) return Redirect(peer, *node, std::move(grant));
  }
  CreateHere(peer, name, create.max_players(), create.open(), create.visible());
}

void Relay::CreateHere(Peer& peer, std::optional<std::string> name, std::uint8_t maxPlayers, bool open, bool visible) {
  Label& label = *peer.label;
  if (name) {
    if (label.byName.contains(*name)) return Refuse(peer, wire::Operation::CreateRoom, proto::ErrorCode::RoomNameTaken);
  } else {
    name = UniqueRoomName(label);
  }
  const std::uint32_t serial = nextRoomSerial_++;
  Room& room = label.rooms[serial];
  room.serial = serial;
  room.name = *name;
  room.maxPlayers = maxPlayers;
  room.open = open;
  room.visible = visible;
  label.byName.emplace(room.name, serial);
  roomsCreated_ = true;
  EnterRoom(peer, room, true);
}

void Relay::OnJoinRoom(Peer& peer, const wire::JoinRoom& join) {
  if (peer.room != nullptr) return Refuse(peer, wire::Operation::JoinRoom, proto::ErrorCode::AlreadyInRoom);
  const std::string_view name = join.name() ? join.name()->string_view() : std::string_view();
  if (!proto::IsValidName(name)) return Refuse(peer, wire::Operation::JoinRoom, proto::ErrorCode::InvalidRoomName);
  if (directory_ && !peer.label->byName.contains(std::string(name))) {
    // The room's node, as the last reading of the directory has it.
    for (const DirectoryNode& node : region_) {
      if (node.name == NodeName()) continue;
      for (const DirectoryRoom& room : node.rooms) {
        if (room.label != peer.label->name || room.name != name) continue;
        TicketGrant grant;
        grant.operation = wire::TicketOperation::JoinRoom;
        grant.room = std::string(name);
        return Redirect(peer, node, std::move(grant));
      }
    }
    return LookUpRoom(peer, std::string(name));
  }
  JoinHere(peer, name, wire::Operation::JoinRoom);
}

void Relay::JoinHere(Peer& peer, std::string_view name, wire::Operation operation) {
  Label& label = *peer.label;
  auto found = label.byName.find(std::string(name));
  if (found == label.byName.end()) {
    return Refuse(peer, operation,
                  operation == wire::Operation::JoinRandomRoom ? proto::ErrorCode::NoRoomAvailable
                                                               : proto::ErrorCode::RoomNotFound);
  }
  Room& room = label.rooms.at(found->second);
  if (!room.open) return Refuse(peer, operation, proto::ErrorCode::RoomClosed);
  if (Occupied(room) >= Capacity(room)) return Refuse(peer, operation, proto::ErrorCode::RoomFull);
  EnterRoom(peer, room, false);
}

void Relay::OnJoinRandomRoom(Peer& peer) {
  if (peer.room != nullptr) return Refuse(peer, wire::Operation::JoinRandomRoom, proto::ErrorCode::AlreadyInRoom);
  // A draining node starts no new match: its open rooms are left to their
  // hosts, and the joiner goes to another node's room.
  for (auto& [serial, room] : peer.label->rooms) {
    if (draining_ && directory_) break;
    if (room.open && room.visible && Occupied(room) < Capacity(room)) return EnterRoom(peer, room, false);
  }
  if (directory_) {
    for (const DirectoryNode& node : region_) {
      if (node.name == NodeName() || !Placeable(node)) continue;
      for (const DirectoryRoom& room : node.rooms) {
        const std::size_t capacity = room.maxPlayers == 0 ? kMaxRoomPlayers : room.maxPlayers;
        if (room.label != peer.label->name || !room.open || !room.visible || room.playerCount >= capacity) continue;
        TicketGrant grant;
        grant.operation = wire::TicketOperation::JoinRandomRoom;
        grant.room = room.name;
        return Redirect(peer, node, std::move(grant));
      }
    }
  }
  Refuse(peer, wire::Operation::JoinRandomRoom, proto::ErrorCode::NoRoomAvailable);
}

void Relay::OnSetRoomFlags(Peer& peer, const wire::SetRoomFlags& flags) {
  Room* room = peer.room;
  if (room == nullptr) return;
  if (room->master != &peer) {
    Log("ignoring a room flag change by player " + std::to_string(peer.id) + ", who is not the master of " +
        room->name);
    return;
  }
  const bool openChanged = flags.open().has_value() && *flags.open() != room->open;
  const bool visibleChanged = flags.visible().has_value() && *flags.visible() != room->visible;
  if (!openChanged && !visibleChanged) return;
  if (openChanged) room->open = *flags.open();
  if (visibleChanged) room->visible = *flags.visible();

  fbb_.Clear();
  wire::RoomFlagsChangedBuilder builder(fbb_);
  if (openChanged) builder.add_open(room->open);
  if (visibleChanged) builder.add_visible(room->visible);
  proto::Finish(fbb_, builder.Finish());
  recipients_.clear();
  for (Peer* member : room->members) recipients_.push_back(member->enet);
  Deliver(recipients_, proto::MakePacket(fbb_, true), true);
  MarkChanged(*peer.label, *room);
}

void Relay::OnSetNickname(Peer& peer, const wire::SetNickname& change) {
  const std::string_view nickname = change.nickname() ? change.nickname()->string_view() : std::string_view();
  if (!(nickname.empty() || proto::IsValidName(nickname))) {
    Violation(peer, "unusable nickname");
    return;
  }
  peer.nickname = std::string(nickname);
  if (peer.room == nullptr) return;
  fbb_.Clear();
  proto::Finish(fbb_, wire::CreateNicknameChangedDirect(fbb_, peer.id, peer.nickname.c_str()));
  recipients_.clear();
  for (Peer* member : peer.room->members) {
    if (member != &peer) recipients_.push_back(member->enet);
  }
  Deliver(recipients_, proto::MakePacket(fbb_, true), true);
}

void Relay::OnRaiseEvent(Peer& peer, const wire::RaiseEvent& event, bool reliable) {
  const std::size_t size = event.content() ? event.content()->size() : 0;
  if (size > (reliable ? proto::kMaxReliableContent : proto::kMaxUnreliableContent)) {
    Violation(peer, "oversized event content of " + std::to_string(size) + " bytes");
    return;
  }
  // The sender speaks only into its own room, and only under its own id.
  Room* room = peer.room;
  if (room == nullptr || event.code() >= proto::kFirstReservedEventCode) return;
  const bool includeSender = event.receivers() == wire::Receivers::All;
  recipients_.clear();
  for (Peer* member : room->members) {
    if (member != &peer || includeSender) recipients_.push_back(member->enet);
  }
  if (recipients_.empty()) return;

  fbb_.Clear();
  flatbuffers::Offset<flatbuffers::Vector<std::uint8_t>> content;
  if (event.content() != nullptr) content = fbb_.CreateVector(event.content()->data(), size);
  proto::Finish(fbb_, wire::CreateEvent(fbb_, event.code(), content, peer.id, room->serial));
  counters_.eventsForwarded += Deliver(recipients_, proto::MakePacket(fbb_, reliable), reliable);
}

void Relay::OnStatsRequest(Peer& peer) {
  fbb_.Clear();
  int players = peer.label->players;
  int rooms = static_cast<int>(peer.label->rooms.size());
  if (directory_) {
    for (const DirectoryNode& node : region_) {
      if (node.name == NodeName()) continue;
      if (auto it = node.playersByLabel.find(peer.label->name); it != node.playersByLabel.end()) players += it->second;
      for (const DirectoryRoom& room : node.rooms) rooms += room.label == peer.label->name ? 1 : 0;
    }
  }
  proto::Finish(fbb_, wire::CreateStats(fbb_, players, rooms));
  Deliver(peer.enet, true);
}

// ---------------------------------------------------------------- rooms and lobby

void Relay::EnterRoom(Peer& peer, Room& room, bool created) {
  FG_ASSERT(peer.room == nullptr, "a peer is a member of one room at most");
  RemoveFromLobby(peer);
  if (peer.watching != nullptr) StopWatching(peer, true);  // a player watches nothing
  room.members.push_back(&peer);
  if (room.master == nullptr) room.master = &peer;
  peer.room = &room;

  fbb_.Clear();
  std::vector<flatbuffers::Offset<wire::PlayerEntry>> players;
  for (const Peer* member : room.members) {
    players.push_back(wire::CreatePlayerEntryDirect(fbb_, member->id, member->nickname.c_str()));
  }
  proto::Finish(fbb_, wire::CreateRoomJoinedDirect(fbb_, created, room.serial, room.name.c_str(), room.maxPlayers,
                                                   room.open, room.visible, room.master->id, &players));
  Deliver(peer.enet, true);

  if (room.members.size() > 1) {
    fbb_.Clear();
    const auto entry = wire::CreatePlayerEntryDirect(fbb_, peer.id, peer.nickname.c_str());
    proto::Finish(fbb_, wire::CreatePlayerEntered(fbb_, entry));
    recipients_.clear();
    for (Peer* member : room.members) {
      if (member != &peer) recipients_.push_back(member->enet);
    }
    Deliver(recipients_, proto::MakePacket(fbb_, true), true);
  }
  MarkChanged(*peer.label, room);
  GiveSeatToken(peer, room);
}

void Relay::LeaveRoom(Peer& peer, bool tellLeaver) {
  FG_ASSERT(peer.room && std::count(peer.room->members.begin(), peer.room->members.end(), &peer) == 1,
            "a peer leaves the room it is a member of, listed once");
  Room& room = *peer.room;
  Label& label = *peer.label;
  ForgetSeat(peer);
  ReleaseSide(peer);
  std::erase(room.members, &peer);
  peer.room = nullptr;
  if (tellLeaver) {
    fbb_.Clear();
    proto::Finish(fbb_, wire::CreateRoomLeft(fbb_));
    Deliver(peer.enet, true);
  }
  if (room.members.empty()) {
    EndWatches(room);
    if (room.listed) label.removedListed.push_back(room.name);
    if (directory_) releasedNames_.emplace_back(label.name, room.name);
    QueueLabel(label);
    label.byName.erase(room.name);
    label.rooms.erase(room.serial);  // room is gone from here on
    return;
  }
  recipients_.clear();
  for (Peer* member : room.members) recipients_.push_back(member->enet);
  fbb_.Clear();
  proto::Finish(fbb_, wire::CreatePlayerLeft(fbb_, peer.id));
  Deliver(recipients_, proto::MakePacket(fbb_, true), true);
  if (room.master == &peer) {
    // The longest-present player takes over, and everyone is told.
    room.master = room.members.front();
    fbb_.Clear();
    proto::Finish(fbb_, wire::CreateMasterSwitched(fbb_, room.master->id));
    Deliver(recipients_, proto::MakePacket(fbb_, true), true);
  }
  MarkChanged(label, room);
}

void Relay::RemoveFromLobby(Peer& peer) {
  if (!peer.inLobby) return;
  std::erase(peer.label->lobby, &peer);
  peer.inLobby = false;
}

void Relay::QueueLabel(Label& label) {
  if (label.queued) return;
  label.queued = true;
  dirtyLabels_.push_back(&label);
}

void Relay::MarkChanged(Label& label, Room& room) {
  if (!room.changed) {
    room.changed = true;
    label.changed.push_back(room.serial);
  }
  QueueLabel(label);
}

void Relay::SendRoomList(std::span<ENetPeer* const> recipients, std::span<const ListedRoom> rooms, bool full) {
  // A long list goes out in pieces: ENet refuses to send a packet over the
  // host's packet bound, and the client's verifier bounds the tables in one.
  // Only the first piece of a full list replaces the client's list; the
  // others add to it.
  std::size_t begin = 0;
  do {
    std::size_t end = begin;
    std::size_t bytes = 0;
    while (end < rooms.size() && end - begin < kRoomListPieceEntries &&
           bytes + rooms[end].name.size() + kRoomEntryBytes <= kRoomListPieceBytes) {
      bytes += rooms[end].name.size() + kRoomEntryBytes;
      ++end;
    }
    fbb_.Clear();
    std::vector<flatbuffers::Offset<wire::RoomEntry>> entries;
    entries.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      const ListedRoom& room = rooms[i];
      const auto name = fbb_.CreateString(room.name.data(), room.name.size());
      entries.push_back(wire::CreateRoomEntry(fbb_, name, room.playerCount, room.maxPlayers, room.open, room.visible,
                                              room.removed, room.spectators, room.watchOnly));
    }
    proto::Finish(fbb_, wire::CreateRoomListDirect(fbb_, full && begin == 0, &entries));
    Deliver(recipients, proto::MakePacket(fbb_, true), true);
    begin = end;
  } while (begin < rooms.size());
}

void Relay::PushLobbyUpdates() {
  // Changes of one pass go out as one update per label, however many there
  // were (in pieces when it is long).
  for (Label* label : dirtyLabels_) {
    label->queued = false;
    std::vector<ListedRoom> entries;
    for (const std::string& name : label->removedListed) entries.push_back({name, 0, 0, false, false, true});
    for (std::uint32_t serial : label->changed) {
      auto it = label->rooms.find(serial);
      if (it == label->rooms.end()) continue;
      Room& room = it->second;
      room.changed = false;
      const auto count = static_cast<std::uint8_t>(Occupied(room));
      if (room.visible) {
        entries.push_back({room.name, count, room.maxPlayers, room.open, true, false,
                           static_cast<std::uint8_t>(room.spectators.size())});
        room.listed = true;
      } else if (WatchOnly(room)) {
        entries.push_back({room.name, count, room.maxPlayers, room.open, false, false,
                           static_cast<std::uint8_t>(room.spectators.size()), true});
        room.listed = true;
      } else if (room.listed) {
        // A hidden room leaves the list like a removed one.
        entries.push_back({room.name, count, room.maxPlayers, room.open, false, true});
        room.listed = false;
      }
    }
    if (!entries.empty() && !label->lobby.empty()) {
      recipients_.clear();
      for (Peer* member : label->lobby) recipients_.push_back(member->enet);
      SendRoomList(recipients_, entries, false);
    }
    label->removedListed.clear();
    label->changed.clear();
  }
  // Labels nobody uses any more are forgotten.
  for (Label* label : dirtyLabels_) {
    if (label->players == 0 && label->rooms.empty()) {
      const std::string name = label->name;  // the key must outlive the erase
      labels_.erase(name);
    }
  }
  dirtyLabels_.clear();
}

// ---------------------------------------------------------------- figures

int Relay::PlayersOnLabel(std::string_view label) const {
  auto it = labels_.find(std::string(label));
  return it == labels_.end() ? 0 : it->second->players;
}

int Relay::RoomsOnLabel(std::string_view label) const {
  auto it = labels_.find(std::string(label));
  return it == labels_.end() ? 0 : static_cast<int>(it->second->rooms.size());
}

}  // namespace relay
