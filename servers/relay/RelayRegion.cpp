// The relay as one node of a region: its lease in the directory, the other
// nodes' rooms in its lobbies, room placement and redirects.
#include <algorithm>
#include <random>

#include "Relay.h"

namespace fg::relay {

namespace wire = realtime::wire;
namespace proto = realtime::protocol;

namespace {
constexpr std::size_t kMinSecretBytes = 16;
}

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
  if (region.directory.publicAddress.empty()) region.directory.publicAddress = ListenAddress();
  if (region.directory.node.empty()) region.directory.node = region.directory.publicAddress;
  if (!proto::IsValidName(region.directory.node) || !proto::IsValidName(region.directory.region)) {
    error_ = "the node and region names must be 1 to 64 printable bytes";
    return false;
  }
  directory_ = Directory::Connect(region.directory, error_);
  if (!directory_) return false;
  options_.region = region;
  nextNonce_ = std::random_device{}();
  RenewLease(true);
  if (auto nodes = directory_->LiveNodes()) region_ = std::move(*nodes);
  const double now = Now();
  nextRenewAt_ = now + region.directory.leaseSeconds / 3;
  nextRefreshAt_ = now + region.refreshSeconds;
  Log("node " + region.directory.node + " of region " + region.directory.region + " at " + region.directory.publicAddress);
  return true;
}

void Relay::RenewLease(bool rooms) {
  std::map<std::string, int> players;
  std::vector<std::pair<std::string, std::string>> held;
  for (const auto& [name, label] : labels_) {
    players[name] = label->players;
    if (!rooms) continue;
    for (const auto& [serial, room] : label->rooms) held.emplace_back(name, room.name);
  }
  if (!directory_->Renew(static_cast<int>(peers_.size()), players, held)) Log("the directory did not take this node's lease renewal");
}

void Relay::RegionTick(double now) {
  if (!directory_->FlushRooms()) Log("the directory did not take this node's room changes");
  const RegionOptions& region = *options_.region;
  if (now < nextRefreshAt_) return;
  nextRefreshAt_ = now + region.refreshSeconds;
  // The load goes out at every refresh, so that placement elsewhere sees it
  // soon; the rooms' names are renewed with the lease, less often.
  const bool renewRooms = now >= nextRenewAt_;
  if (renewRooms) nextRenewAt_ = now + region.directory.leaseSeconds / 3;
  RenewLease(renewRooms);
  if (directory_->Recovered()) RepublishRooms();
  RefreshRegion();
}

void Relay::RepublishRooms() {
  // The directory was out of reach: room changes of that time are lost, and
  // names may have expired. Names another node took meanwhile stay its own.
  Log("the directory answers again; publishing this node's rooms anew");
  for (auto& [name, label] : labels_) {
    for (const auto& [serial, room] : label->rooms) {
      directory_->ClaimRoomName(name, room.name);
      directory_->PutRoom({name, room.name, static_cast<std::uint8_t>(room.members.size()), room.maxPlayers, room.open, room.visible});
    }
  }
  directory_->FlushRooms();
}

void Relay::LeaveRegion() {
  std::vector<std::pair<std::string, std::string>> rooms;
  for (const auto& [name, label] : labels_) {
    for (const auto& [serial, room] : label->rooms) rooms.emplace_back(name, room.name);
  }
  directory_->Leave(rooms);
  directory_.reset();
}

bool Relay::RefreshRegion() {
  // Unreachable directory: the last view stays, and this node's own rooms work on.
  auto nodes = directory_->LiveNodes();
  if (!nodes) return false;
  region_ = std::move(*nodes);
  placedSinceRefresh_.clear();
  for (auto& [name, label] : labels_) {
    if (!label->lobby.empty()) PushRemoteRooms(*label);
  }
  return true;
}

std::map<std::string, DirectoryRoom> Relay::RemoteRooms(std::string_view label) const {
  std::map<std::string, DirectoryRoom> rooms;
  for (const DirectoryNode& node : region_) {
    if (node.name == directory_->Options().node) continue;
    for (const DirectoryRoom& room : node.rooms) {
      if (room.label == label && room.visible) rooms.emplace(room.name, room);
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
        seen->second.maxPlayers != room.maxPlayers) {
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
    entries.push_back({room.name, room.playerCount, room.maxPlayers, room.open, !removed, removed});
  }
  recipients_.clear();
  for (Peer* member : label.lobby) recipients_.push_back(member->enet);
  SendRoomList(recipients_, entries, false);
}

const DirectoryNode* Relay::FindNode(std::string_view name) const {
  for (const DirectoryNode& node : region_) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

const DirectoryNode* Relay::LeastLoadedNode() const {
  // Load is rooms held, then peers connected. Rooms first: a room brings its
  // players with it, and the count does not swing with peers that are only
  // passing through on a redirect. This node's own figures are known now;
  // the others' as of the last reading plus the rooms sent their way since.
  // The asking peer moves wherever the room goes, so it counts there.
  // Another node is chosen only when it is less loaded.
  std::size_t rooms = 0;
  for (const auto& [name, label] : labels_) rooms += label->rooms.size();
  std::pair<std::size_t, std::size_t> bestLoad{rooms, peers_.size()};
  const DirectoryNode* best = nullptr;
  for (const DirectoryNode& node : region_) {
    if (node.name == directory_->Options().node || node.address.empty()) continue;
    const auto pending = placedSinceRefresh_.find(node.name);
    const std::size_t placed = pending == placedSinceRefresh_.end() ? 0 : pending->second;
    const std::pair<std::size_t, std::size_t> load{node.rooms.size() + placed, static_cast<std::size_t>(node.peers) + placed + 1};
    if (load < bestLoad) {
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
  if (grant.operation == wire::TicketOperation::CreateRoom) ++placedSinceRefresh_[node.name];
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
  switch (grant->operation) {
    case wire::TicketOperation::CreateRoom:
      if (grant->room && !proto::IsValidName(*grant->room)) return Violation(peer, "a ticket for an unusable room name");
      CreateHere(peer, grant->room, grant->maxPlayers, grant->open, grant->visible);
      return;
    case wire::TicketOperation::JoinRoom:
    case wire::TicketOperation::JoinRandomRoom:
      JoinHere(peer, grant->room.value_or(std::string()),
               grant->operation == wire::TicketOperation::JoinRoom ? wire::Operation::JoinRoom : wire::Operation::JoinRandomRoom);
      return;
  }
  Violation(peer, "a ticket for an unknown request");
}

}  // namespace fg::relay
