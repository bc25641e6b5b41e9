// The relay as one node of a region: its lease in the directory, the other
// nodes' rooms in its lobbies, room placement, redirects and draining. Every
// directory question goes to the directory thread; its answer is handled in
// a later pass, after checking that the peer that asked is still there.
#include <enet/time.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "relay/Relay.h"

namespace relay {

namespace wire = realtime::wire;
namespace proto = realtime::protocol;

namespace {
constexpr std::size_t kMinSecretBytes = 16;
constexpr char kGeneratedPrefix[] = "room-";

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  char digits[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}
}  // namespace

bool Relay::StartRegion() {
  // Defaults are filled into a copy, kept only once the node has joined its
  // region: a Start that fails here may be tried again on another port.
  RegionOptions region = *options_.region;
  if (region.secret.size() < kMinSecretBytes) {
    error_ = "the region secret must be at least " + std::to_string(kMinSecretBytes) + " bytes";
    return false;
  }
  if (region.directory.leaseSeconds <= 0 || region.ticketSeconds <= 0 || region.refreshSeconds <= 0) {
    error_ = "the lease, ticket and refresh times must be above 0";
    return false;
  }
  if (auto problem = region.directory.local ? std::nullopt : Directory::CheckAddresses(region.directory.addresses)) {
    error_ = *problem;
    return false;
  }
  if (region.directory.publicAddress.empty()) region.directory.publicAddress = ListenAddress();
  if (region.directory.node.empty()) region.directory.node = region.directory.publicAddress;
  if (!proto::IsValidName(region.directory.node) || !proto::IsValidName(region.directory.region)) {
    error_ = "the node and region names must be 1 to 64 printable bytes";
    return false;
  }
  // A directory that cannot be reached at the start is no reason not to
  // serve: the node works alone and joins the region once it answers.
  options_.region = region;
  // A directory in this process is never lost: there is nothing to log of it.
  const bool local = region.directory.local != nullptr;
  directory_ = std::make_unique<DirectoryLink>(
      region.directory, region.refreshSeconds, [this](std::vector<DirectoryNode> nodes) { OnNodes(std::move(nodes)); },
      local ? std::function<void(std::string)>() : [this](std::string line) { Log(line); });
  nextNonce_ = std::random_device{}();
  PublishState(Now());
  if (local) {
    Log("serving at " + region.directory.publicAddress);
  } else {
    Log("node " + region.directory.node + " of region " + region.directory.region + " at " +
        region.directory.publicAddress);
  }
  return true;
}

void Relay::RegionTick(double now) {
  directory_->RunAnswers();
  if (now >= nextPublishAt_ || roomsCreated_) PublishState(now, roomsCreated_);
  roomsCreated_ = false;
}

namespace {
double StaleSeconds(const RegionOptions& region) { return std::max(2.0, region.directory.leaseSeconds); }
}  // namespace

void Relay::NoticePause(double now) {
  const RegionOptions& region = *options_.region;
  if (lastPassAt_ > 0 && now - lastPassAt_ > region.directory.leaseSeconds / 2) {
    // Paused (stopped, or starved of the processor) for much of its lease:
    // its players may have given up meanwhile, though their last datagrams
    // are only read now.
    char line[160];
    std::snprintf(line, sizeof line,
                  "this node did not run for %.1f s; its rooms are published again once their players are heard from",
                  now - lastPassAt_);
    Log(line);
    heardAfter_ = host_->serviceTime + 200;
    heardAfterUntil_ = now + StaleSeconds(region) + 0.5;
  }
  lastPassAt_ = now;
}

void Relay::PublishState(double now, bool soon) {
  const RegionOptions& region = *options_.region;
  nextPublishAt_ = now + region.refreshSeconds;
  // A room whose players have all been silent for a while (the node was
  // paused, and they have most likely given up on it) is not published:
  // nobody should be sent there.
  const auto staleMs = static_cast<enet_uint32>(StaleSeconds(region) * 1000.0);
  const bool sincePause = now < heardAfterUntil_;
  NodeState state;
  state.peers = static_cast<int>(peers_.size());
  state.draining = draining_;
  for (const auto& [name, label] : labels_) {
    state.playersByLabel[name] = label->players;
    for (const auto& [serial, room] : label->rooms) {
      const bool heard = std::any_of(room.members.begin(), room.members.end(), [&](const Peer* member) {
        const enet_uint32 last = member->enet->lastReceiveTime;
        return ENET_TIME_DIFFERENCE(host_->serviceTime, last) < staleMs &&
               (!sincePause || ENET_TIME_GREATER(last, heardAfter_));
      });
      if (!heard) continue;
      state.rooms.push_back({name, room.name, static_cast<std::uint8_t>(Occupied(room)), room.maxPlayers, room.open,
                             room.visible, static_cast<std::uint8_t>(room.spectators.size()), WatchOnly(room)});
    }
  }
  state.released = std::move(releasedNames_);
  releasedNames_.clear();
  directory_->Publish(std::move(state), soon);
}

void Relay::OnNodes(std::vector<DirectoryNode> nodes) {
  region_ = std::move(nodes);
  placedSinceRefresh_.clear();
  for (auto& [name, label] : labels_) {
    if (!label->lobby.empty()) PushRemoteRooms(*label);
  }
}

void Relay::LeaveRegion() {
  std::vector<std::pair<std::string, std::string>> rooms;
  for (const auto& [name, label] : labels_) {
    for (const auto& [serial, room] : label->rooms) rooms.emplace_back(name, room.name);
  }
  for (auto& name : releasedNames_) rooms.push_back(std::move(name));
  // Bounded: a directory that does not answer leaves the entries to the lease.
  directory_->Leave(std::move(rooms), std::chrono::seconds(2));
  directory_.reset();
}

void Relay::Drain() {
  if (draining_) return;
  draining_ = true;
  drainUntil_ = Now() + options_.drainSeconds;
  Log("draining: nothing new is placed here; running matches have " +
      std::to_string(static_cast<long long>(options_.drainSeconds)) + " s to finish");
  if (directory_) PublishState(Now(), true);  // at once, so that no other node places a room here meanwhile
}

bool Relay::Drained() const {
  if (!draining_) return false;
  if (Now() >= drainUntil_) return true;
  for (const auto& [name, label] : labels_) {
    for (const auto& [serial, room] : label->rooms) {
      if (Occupied(room) >= 2) return false;
    }
  }
  return true;
}

bool Relay::IsGeneratedName(std::string_view name) const {
  // "room-<digits>@...": the form this node and every other give the rooms
  // they name themselves, unique without asking the directory.
  if (!name.starts_with(kGeneratedPrefix)) return false;
  const std::size_t at = name.find('@');
  if (at == std::string_view::npos || at == sizeof kGeneratedPrefix - 1) return false;
  return std::all_of(name.begin() + sizeof kGeneratedPrefix - 1, name.begin() + static_cast<std::ptrdiff_t>(at),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string Relay::UniqueRoomName(const Label& label) {
  if (directory_) {
    // The node's name makes the name unique in the region; a node name too
    // long for a room name is replaced by a digest of it.
    std::string node = NodeName();
    std::string name = kGeneratedPrefix + std::to_string(nextRoomName_++) + "@" + node;
    if (name.size() > proto::kMaxNameBytes) {
      std::uint8_t digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(node.data()), node.size(), digest);
      name = kGeneratedPrefix + std::to_string(nextRoomName_ - 1) + "@" + Hex({digest, 12});
    }
    return name;
  }
  // A player may have taken a name of this form already, hence the loop.
  std::string name;
  do {
    name = kGeneratedPrefix + std::to_string(nextRoomName_++);
  } while (label.byName.contains(name));
  return name;
}

Relay::Peer* Relay::Find(ENetPeer* enet, int id) const {
  Peer* peer = PeerOf(enet);
  return peer != nullptr && peer->id == id ? peer : nullptr;
}

void Relay::ClaimAndCreate(Peer& peer, TicketGrant grant) {
  // The name is claimed for the node the room goes to; that node's renewals
  // keep it from then on.
  const DirectoryNode* target = LeastLoadedNode();
  std::optional<DirectoryNode> elsewhere = target ? std::optional(*target) : std::nullopt;
  // Counted at once, so that a burst of creates does not all go where the
  // first one went while their names are being claimed.
  if (elsewhere) {
    ++placedSinceRefresh_[elsewhere->name];
  } else {
    ++claimsForHere_;
  }
  const std::string holder = elsewhere ? elsewhere->name : NodeName();
  ENetPeer* enet = peer.enet;
  const int id = peer.id;
  const std::string label = peer.label->name;
  directory_->Submit([this, enet, id, label, holder, grant = std::move(grant),
                      elsewhere](Directory& directory) mutable {
    const Claim claim = directory.ClaimRoomName(label, *grant.room, holder);
    return std::function<void()>([this, enet, id, claim, grant = std::move(grant),
                                  elsewhere = std::move(elsewhere)]() mutable {
      if (!elsewhere) --claimsForHere_;
      Peer* asker = Find(enet, id);
      if (asker == nullptr) return;  // the name lapses with its lease
      if (asker->room != nullptr) return Refuse(*asker, wire::Operation::CreateRoom, proto::ErrorCode::AlreadyInRoom);
      switch (claim) {
        case Claim::Taken: return Refuse(*asker, wire::Operation::CreateRoom, proto::ErrorCode::RoomNameTaken);
        case Claim::Unreachable:
          Log("refusing a create of the room " + *grant.room + ": the directory cannot be reached to claim its name");
          return Refuse(*asker, wire::Operation::CreateRoom, proto::ErrorCode::DirectoryUnavailable);
        case Claim::Claimed: break;
      }
      if (elsewhere) return Redirect(*asker, *elsewhere, std::move(grant));
      CreateHere(*asker, grant.room, grant.maxPlayers, grant.open, grant.visible);
    });
  });
}

void Relay::LookUpRoom(Peer& peer, std::string name) {
  // Not in the last reading (the room may be younger than it): the
  // directory is asked which node holds it.
  ENetPeer* enet = peer.enet;
  const int id = peer.id;
  const std::string label = peer.label->name;
  directory_->Submit([this, enet, id, label, name = std::move(name)](Directory& directory) {
    bool reached = false;
    auto holder = directory.RoomNode(label, name, reached);
    return std::function<void()>([this, enet, id, name, holder = std::move(holder)] {
      Peer* asker = Find(enet, id);
      if (asker == nullptr) return;
      if (asker->room != nullptr) return Refuse(*asker, wire::Operation::JoinRoom, proto::ErrorCode::AlreadyInRoom);
      if (!holder || holder->first == NodeName()) return JoinHere(*asker, name, wire::Operation::JoinRoom);
      DirectoryNode node;
      node.name = holder->first;
      node.address = holder->second;
      TicketGrant grant;
      grant.operation = wire::TicketOperation::JoinRoom;
      grant.room = name;
      Redirect(*asker, node, std::move(grant));
    });
  });
}

std::map<std::string, DirectoryRoom> Relay::RemoteRooms(std::string_view label) const {
  std::map<std::string, DirectoryRoom> rooms;
  for (const DirectoryNode& node : region_) {
    if (node.name == NodeName()) continue;
    for (const DirectoryRoom& room : node.rooms) {
      if (room.label == label && (room.visible || room.watchOnly)) rooms.emplace(room.name, room);
    }
  }
  return rooms;
}

void Relay::PushRemoteRooms(Label& label) {
  // What changed since the lobby last saw the other nodes' rooms: rooms of a
  // node whose lease ran out are gone from the view, so they leave the list.
  std::map<std::string, DirectoryRoom> now = RemoteRooms(label.name);
  std::vector<std::pair<DirectoryRoom, bool>> changes;  // the room, removed
  for (const auto& [name, room] : now) {
    auto seen = label.remote.find(name);
    if (seen == label.remote.end() || seen->second.playerCount != room.playerCount || seen->second.open != room.open ||
        seen->second.maxPlayers != room.maxPlayers || seen->second.spectators != room.spectators ||
        seen->second.watchOnly != room.watchOnly) {
      changes.emplace_back(room, false);
    }
  }
  for (const auto& [name, room] : label.remote) {
    if (!now.contains(name)) changes.emplace_back(room, true);
  }
  label.remote = std::move(now);
  if (changes.empty()) return;
  std::vector<ListedRoom> entries;
  for (const auto& [room, removed] : changes) {
    entries.push_back({room.name, room.playerCount, room.maxPlayers, room.open, !removed && !room.watchOnly, removed,
                       room.spectators, !removed && room.watchOnly});
  }
  recipients_.clear();
  for (Peer* member : label.lobby) recipients_.push_back(member->enet);
  SendRoomList(recipients_, entries, false);
}

bool Relay::Placeable(const DirectoryNode& node) const {
  // A lease about to run out means the node has missed renewals: it may be
  // paused or cut off, and a room placed there may never be reached.
  // Half the lease, or less when the lease is short beside the refresh.
  const RegionOptions& region = *options_.region;
  const double lease = region.directory.leaseSeconds;
  const double low = std::max(0.0, std::min(lease / 2, lease - 2 * region.refreshSeconds));
  return !node.draining && !node.address.empty() && node.leaseLeftSeconds >= low;
}

const DirectoryNode* Relay::LeastLoadedNode() const {
  // Load is rooms held, then peers connected. Rooms first: a room brings its
  // players with it, and the count does not swing with peers that are only
  // passing through on a redirect. This node's own figures are known now;
  // the others' as of the last reading plus the rooms sent their way since.
  // The asking peer moves wherever the room goes, so it counts there.
  // Another node is chosen only when it is less loaded, or when this one drains.
  std::size_t rooms = 0;
  for (const auto& [name, label] : labels_) rooms += label->rooms.size();
  rooms += claimsForHere_;
  std::optional<std::pair<std::size_t, std::size_t>> bestLoad;
  if (!draining_) bestLoad = std::pair{rooms, peers_.size()};
  const DirectoryNode* best = nullptr;
  for (const DirectoryNode& node : region_) {
    if (node.name == NodeName() || !Placeable(node)) continue;
    const auto pending = placedSinceRefresh_.find(node.name);
    const std::size_t placed = pending == placedSinceRefresh_.end() ? 0 : pending->second;
    const std::pair<std::size_t, std::size_t> load{node.rooms.size() + placed,
                                                   static_cast<std::size_t>(node.peers) + placed + 1};
    if (!bestLoad || load < *bestLoad) {
      best = &node;
      bestLoad = load;
    }
  }
  return best;
}

void Relay::Redirect(Peer& peer, const DirectoryNode& node, TicketGrant grant) {
  const RegionOptions& region = *options_.region;
  grant.node = node.name;
  grant.label = peer.label->name;
  grant.expiresMs = UnixMillis() + static_cast<std::uint64_t>(region.ticketSeconds * 1000.0);
  grant.nonce = nextNonce_++;
  const SignedTicket ticket = SignTicket(grant, region.secret);
  // Counted at once, so that a burst of creates between two readings of the
  // directory does not all land on the same node.
  if (grant.operation == wire::TicketOperation::CreateRoom && !grant.room) ++placedSinceRefresh_[node.name];
  fbb_.Clear();
  proto::Finish(fbb_, wire::CreateRedirectDirect(fbb_, node.address.c_str(), &ticket.bytes, &ticket.mac));
  Deliver(peer.enet, true);
}

void Relay::RedeemTicket(Peer& peer, const wire::Hello& hello) {
  const RegionOptions* region = options_.region ? &*options_.region : nullptr;
  const auto* mac = hello.ticket_mac();
  std::optional<TicketGrant> grant;
  if (region != nullptr && mac != nullptr) {
    grant = OpenTicket({hello.ticket()->data(), hello.ticket()->size()}, {mac->data(), mac->size()}, region->secret);
  }
  // A ticket is good for the node and the label it names, until it expires.
  const std::uint64_t now = UnixMillis();
  if (!grant || grant->node != region->directory.node || grant->label != peer.label->name || grant->expiresMs < now) {
    Violation(peer, "a ticket that is not valid here");
    return;
  }
  // Each ticket is good once: a copied one cannot place more rooms or players.
  std::erase_if(redeemedTickets_, [now](const auto& entry) { return entry.second < now; });
  if (!redeemedTickets_.emplace(std::string(mac->begin(), mac->end()), grant->expiresMs).second) {
    Violation(peer, "a ticket that was used already");
    return;
  }
  if (grant->operation == wire::TicketOperation::CreateRoom && grant->room && !proto::IsValidName(*grant->room)) {
    return Violation(peer, "a ticket for an unusable room name");
  }
  // The directory keeps redeemed tickets until they expire, so that one
  // used before this node restarted is refused too. A directory out of
  // reach leaves this node's own record to go by.
  ENetPeer* enet = peer.enet;
  const int id = peer.id;
  const std::string ticketId = Hex({mac->data(), mac->size()});
  directory_->Submit([this, enet, id, ticketId, grant = std::move(*grant)](Directory& directory) mutable {
    const Claim claim = directory.RedeemTicket(ticketId, grant.expiresMs);
    return std::function<void()>([this, enet, id, claim, grant = std::move(grant)] {
      Peer* asker = Find(enet, id);
      if (asker == nullptr) return;
      if (claim == Claim::Taken) return Violation(*asker, "a ticket that was used already");
      if (claim == Claim::Unreachable)
        Log("the directory cannot be reached: a ticket is checked against this node's own record only");
      Redeem(*asker, grant);
    });
  });
}

void Relay::Redeem(Peer& peer, const TicketGrant& grant) {
  if (peer.room != nullptr) return;
  switch (grant.operation) {
    case wire::TicketOperation::CreateRoom:
      CreateHere(peer, grant.room, grant.maxPlayers, grant.open, grant.visible);
      return;
    case wire::TicketOperation::JoinRoom:
    case wire::TicketOperation::JoinRandomRoom:
      JoinHere(peer, grant.room.value_or(std::string()),
               grant.operation == wire::TicketOperation::JoinRoom ? wire::Operation::JoinRoom
                                                                  : wire::Operation::JoinRandomRoom);
      return;
    case wire::TicketOperation::WatchRoom: WatchHere(peer, grant.room.value_or(std::string())); return;
  }
  Violation(peer, "a ticket for an unknown request");
}

}  // namespace relay
