// Spectators: the players of a room tell the relay their own inputs, frame
// by frame; the relay keeps the match's log and sends each spectator the
// confirmed frames (both sides' words in) from the match's first frame on.
// The players send the same whatever the number of spectators: the copies
// are the relay's work.
#include <algorithm>

#include "relay/Relay.h"

namespace relay {

namespace wire = realtime::wire;
namespace proto = realtime::protocol;

namespace {
// Frames of one MatchFrames message: 2 KiB of words, well inside a packet.
constexpr std::size_t kFramesPerMessage = 512;
// What may wait unacknowledged for a spectator before the catch-up holds
// back: far below the bound at which a reader is let go, and enough to stream
// the frames of minutes in a second on a near link.
constexpr std::size_t kSpectatorBacklogBytes = 48 * 1024;
}  // namespace

bool Relay::ClaimSide(Peer& peer, int side) {
  Room& room = *peer.room;
  int& owner = room.sideOwner[side - 1];
  if (owner == peer.id) return true;
  const int other = room.sideOwner[2 - side];
  if (owner != 0 || other == peer.id) {
    Log("ignoring match inputs of player " + std::to_string(peer.id) + " for side " + std::to_string(side) + " of " +
        room.name + ", which another member declared");
    return false;
  }
  owner = peer.id;
  return true;
}

void Relay::ReleaseSide(Peer& peer) {
  if (peer.room == nullptr) return;
  for (int& owner : peer.room->sideOwner) {
    if (owner == peer.id) owner = 0;
  }
}

void Relay::OnMatchBegin(Peer& peer, const wire::MatchBegin& begin) {
  if (peer.room == nullptr) return;
  const int side = begin.side();
  const std::size_t setupBytes = begin.setup() ? begin.setup()->size() : 0;
  if ((side != 1 && side != 2) || setupBytes > proto::kMaxMatchSetupBytes) {
    Violation(peer, "a match declared with side " + std::to_string(side) + " and " + std::to_string(setupBytes) +
                        " bytes of setup");
    return;
  }
  if (!ClaimSide(peer, side)) return;
  Room& room = *peer.room;
  if (!room.match.Enter(begin.match())) return;  // a late word of a match before
  if (begin.setup() == nullptr || room.match.Setup()) return;
  room.match.SetSetup({begin.setup()->data(), begin.setup()->size()});
  MarkChanged(*peer.label, room);  // listed for spectators from now on, also when hidden
}

void Relay::OnMatchInputs(Peer& peer, const wire::MatchInputs& inputs) {
  if (peer.room == nullptr) return;
  const int side = inputs.side();
  if (side != 1 && side != 2) {
    Violation(peer, "match inputs for side " + std::to_string(side));
    return;
  }
  if (!ClaimSide(peer, side)) return;
  Room& room = *peer.room;
  if (!room.match.Enter(inputs.match()) || inputs.inputs() == nullptr) return;
  const auto* words = inputs.inputs();
  std::vector<std::uint16_t> copy(words->begin(), words->end());
  switch (room.match.Add(side, inputs.first_frame(), copy)) {
    case MatchInputLog::Added::Kept:
    case MatchInputLog::Added::Stale: break;
    case MatchInputLog::Added::Gap:
      Log("match inputs of player " + std::to_string(peer.id) + " in " + room.name + " skip frames; they are dropped");
      break;
    case MatchInputLog::Added::Full:
      if (room.match.Frames(side) == proto::kMaxLoggedFrames) {
        Log("the match in " + room.name + " passed " + std::to_string(proto::kMaxLoggedFrames) +
            " frames; its spectators see it up to there");
      }
      break;
  }
}

void Relay::OnWatchRoom(Peer& peer, const wire::WatchRoom& watch) {
  const std::string_view name = watch.name() ? watch.name()->string_view() : std::string_view();
  if (peer.room != nullptr || peer.watching != nullptr)
    return Refuse(peer, wire::Operation::WatchRoom, proto::ErrorCode::AlreadyInRoom);
  if (!proto::IsValidName(name)) return Refuse(peer, wire::Operation::WatchRoom, proto::ErrorCode::InvalidRoomName);
  if (directory_ && !peer.label->byName.contains(std::string(name))) {
    // The room's node, as the last reading of the directory has it.
    for (const DirectoryNode& node : region_) {
      if (node.name == NodeName()) continue;
      for (const DirectoryRoom& room : node.rooms) {
        if (room.label != peer.label->name || room.name != name) continue;
        TicketGrant grant;
        grant.operation = wire::TicketOperation::WatchRoom;
        grant.room = std::string(name);
        return Redirect(peer, node, std::move(grant));
      }
    }
  }
  WatchHere(peer, name);
}

void Relay::WatchHere(Peer& peer, std::string_view name) {
  if (peer.room != nullptr || peer.watching != nullptr) return;
  Label& label = *peer.label;
  auto found = label.byName.find(std::string(name));
  if (found == label.byName.end()) return Refuse(peer, wire::Operation::WatchRoom, proto::ErrorCode::RoomNotFound);
  Room& room = label.rooms.at(found->second);
  if (room.spectators.size() >= proto::kMaxSpectators)
    return Refuse(peer, wire::Operation::WatchRoom, proto::ErrorCode::TooManySpectators);
  RemoveFromLobby(peer);
  room.spectators.push_back(&peer);
  spectators_.push_back(&peer);
  peer.watching = &room;
  peer.setupSent = false;
  peer.framesSent = 0;

  fbb_.Clear();
  std::vector<flatbuffers::Offset<wire::PlayerEntry>> players;
  for (const Peer* member : room.members) {
    players.push_back(wire::CreatePlayerEntryDirect(fbb_, member->id, member->nickname.c_str()));
  }
  proto::Finish(fbb_, wire::CreateWatchStartedDirect(fbb_, room.name.c_str(), &players));
  Deliver(peer.enet, true);
  MarkChanged(label, room);
}

void Relay::StopWatching(Peer& peer, bool tell) {
  Room* room = peer.watching;
  if (room == nullptr) return;
  std::erase(room->spectators, &peer);
  std::erase(spectators_, &peer);
  peer.watching = nullptr;
  if (tell) {
    fbb_.Clear();
    proto::Finish(fbb_, wire::CreateWatchEnded(fbb_));
    Deliver(peer.enet, true);
  }
  MarkChanged(*peer.label, *room);
}

void Relay::EndWatches(Room& room) {
  // What was confirmed reaches them first.
  PumpSpectators();
  while (!room.spectators.empty()) StopWatching(*room.spectators.front(), true);
}

void Relay::PumpSpectators() {
  for (Peer* spectator : spectators_) {
    const Room& room = *spectator->watching;
    const MatchInputLog& log = room.match;
    const auto& setup = log.Setup();
    if (!setup) continue;
    if (!spectator->setupSent || spectator->setupMatch != log.Match()) {
      // A new match in the room (a rematch) starts the spectator over.
      spectator->setupSent = true;
      spectator->setupMatch = log.Match();
      spectator->framesSent = 0;
      fbb_.Clear();
      proto::Finish(fbb_, wire::CreateMatchBegunDirect(fbb_, &*setup));
      Deliver(spectator->enet, true);
    }
    const std::size_t confirmed = log.Confirmed();
    while (spectator->framesSent < confirmed && ReliableBacklog(*spectator->enet) < kSpectatorBacklogBytes) {
      const std::size_t from = spectator->framesSent;
      const std::size_t count = std::min(kFramesPerMessage, confirmed - from);
      const auto side1 = log.Side(1, from, count);
      const auto side2 = log.Side(2, from, count);
      fbb_.Clear();
      const auto words1 = fbb_.CreateVector(side1.data(), side1.size());
      const auto words2 = fbb_.CreateVector(side2.data(), side2.size());
      proto::Finish(fbb_, wire::CreateMatchFrames(fbb_, static_cast<std::uint32_t>(from), words1, words2));
      spectator->framesSent = from + count;
      Deliver(spectator->enet, true);
      ++counters_.spectatorMessages;
    }
  }
}

}  // namespace relay
