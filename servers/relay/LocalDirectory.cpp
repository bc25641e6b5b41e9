/*
 * Holds three maps, of nodes, room names and redeemed tickets, in which each entry carries the
 * steady-clock time at which it ends. Publish renews a node together with the names of its rooms,
 * and is also where lapsed entries are swept out. Claims and look-ups compare the end time
 * themselves, so their answers do not depend on when the last sweep ran. A room leads to an
 * address in two steps, name to node and node to address, and both must still be live.
 */
#include "relay/LocalDirectory.h"

namespace relay {

namespace {

LocalDirectory::Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<LocalDirectory::Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// The caller holds mutex_. An entry ending exactly now counts as lapsed, the same test the readers
// make.
void LocalDirectory::SweepLocked(Clock::time_point now) {
  // Expired entries are only ever ignored by readers; they are taken out
  // once a second so that the maps stay the size of what is live.
  if (now - sweptAt_ < std::chrono::seconds(1)) return;
  sweptAt_ = now;
  std::erase_if(nodes_, [&](const auto& item) { return item.second.expiresAt <= now; });
  std::erase_if(names_, [&](const auto& item) { return item.second.expiresAt <= now; });
  std::erase_if(tickets_, [&](const auto& item) { return item.second <= now; });
}

void LocalDirectory::Publish(const DirectoryOptions& node, const NodeState& state) {
  const auto now = Clock::now();
  const auto expiresAt = now + Seconds(node.leaseSeconds);
  std::lock_guard lock(mutex_);
  SweepLocked(now);
  Entry& entry = nodes_[node.node];
  entry.address = node.publicAddress;
  entry.peers = state.peers;
  entry.draining = state.draining;
  entry.playersByLabel = state.playersByLabel;
  entry.rooms = state.rooms;
  entry.expiresAt = expiresAt;
  // The node's room names are renewed, and a name that lapsed is taken back
  // unless another node took it meanwhile.
  for (const DirectoryRoom& room : state.rooms) {
    // A name not yet in the map gets an entry with an empty holder here, which the next line fills
    // in. If a's name lapses at second 10 and bb claims it at 11 for 60 seconds, a publication by
    // a at 12 leaves it with bb.
    Holder& holder = names_[RoomField(room.label, room.name)];
    if (holder.node.empty() || holder.node == node.node || holder.expiresAt <= now) holder = {node.node, expiresAt};
  }
  // Releases come after the renewals, so a room in both lists ends up released.
  for (const auto& [label, room] : state.released) {
    const auto found = names_.find(RoomField(label, room));
    if (found != names_.end() && found->second.node == node.node) names_.erase(found);
  }
}

Claim LocalDirectory::ClaimRoomName(std::string_view label, std::string_view room, std::string_view node,
                                    double leaseSeconds) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto [found, inserted] = names_.try_emplace(RoomField(label, room));
  // A live name is refused to its own holder too: renewing is done by Publish, not by a second
  // claim.
  if (!inserted && found->second.expiresAt > now) return Claim::Taken;
  found->second = {std::string(node), now + Seconds(leaseSeconds)};
  return Claim::Claimed;
}

std::optional<std::pair<std::string, std::string>> LocalDirectory::RoomNode(std::string_view label,
                                                                            std::string_view room) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  const auto holder = names_.find(RoomField(label, room));
  if (holder == names_.end() || holder->second.expiresAt <= now) return std::nullopt;
  const auto node = nodes_.find(holder->second.node);
  // A claimed name runs on a lease of its own and can outlast its node's.
  if (node == nodes_.end() || node->second.expiresAt <= now) return std::nullopt;  // its node is gone
  return std::pair{holder->second.node, node->second.address};
}

Claim LocalDirectory::RedeemTicket(std::string_view id, std::uint64_t expiresUnixMs, std::string_view) {
  const auto nowMs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  // The ticket's end is wall-clock time, so what is left of it is carried over to the steady
  // clock. The extra millisecond keeps the record past the ticket's own end: 5000 seen at 4200 is
  // remembered for 801 ms.
  const std::uint64_t lifeMs = expiresUnixMs > nowMs ? expiresUnixMs - nowMs + 1 : 1;
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto [found, inserted] = tickets_.try_emplace(std::string(id));
  if (!inserted && found->second > now) return Claim::Taken;
  found->second = now + std::chrono::milliseconds(lifeMs);
  return Claim::Claimed;
}

std::vector<DirectoryNode> LocalDirectory::LiveNodes() {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  std::vector<DirectoryNode> live;
  live.reserve(nodes_.size());
  for (const auto& [name, entry] : nodes_) {
    if (entry.expiresAt <= now) continue;
    DirectoryNode node;
    node.name = name;
    node.address = entry.address;
    node.peers = entry.peers;
    node.draining = entry.draining;
    node.leaseLeftSeconds = std::chrono::duration<double>(entry.expiresAt - now).count();
    node.playersByLabel = entry.playersByLabel;
    node.rooms = entry.rooms;
    live.push_back(std::move(node));
  }
  return live;
}

// Names missing from rooms stay claimed until their lease ends.
void LocalDirectory::Leave(std::string_view node, const std::vector<std::pair<std::string, std::string>>& rooms) {
  std::lock_guard lock(mutex_);
  nodes_.erase(std::string(node));
  for (const auto& [label, room] : rooms) {
    const auto found = names_.find(RoomField(label, room));
    if (found != names_.end() && found->second.node == node) names_.erase(found);
  }
}

}  // namespace relay
