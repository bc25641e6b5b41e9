/*
 * Carries both halves of watching a match. Players use BeginMatch and SendMatchInputs, which need
 * a room; a spectator uses WatchRoom and StopWatching, which need to be outside one. The relay's
 * answers arrive in the On... handlers, which keep watching_ and pass the setup and frames on to
 * the callbacks. watching_ holds the room's name from OnWatchStarted to OnWatchEnded, and match
 * data that comes outside that span is dropped.
 */
#include <enet/enet.h>

#include "realtime/Protocol.h"
#include "realtime/RealtimeClient.h"
#include "realtime/RealtimeClientWire.h"

// A match's spectators: the players declare their match and their own
// inputs to the relay, which sends the confirmed frames to whoever watches.
namespace realtime {

namespace proto = realtime::protocol;
using detail::Message;

namespace {
// Words of one MatchInputs: a reliable message stays far below its bound.
constexpr std::size_t kMaxWordsPerMessage = 4096;
}  // namespace

bool RealtimeClient::BeginMatch(int side, std::uint32_t match, std::span<const std::uint8_t> setup) {
  if (state_ != ClientState::Connected || !room_ || leavingRoom_ || (side != 1 && side != 2) ||
      setup.size() > proto::kMaxMatchSetupBytes) {
    Log(LogLevel::Warning, "BeginMatch refused: not in a room, or not side 1 or 2, or a setup over 4096 bytes");
    return false;
  }
  // Queued behind the events raised before it, as the relay reads them in order.
  FlushEvents(clock_(), true);
  SendReliable(Message<wire::MatchBegin>([&](auto& fbb) {
    const auto bytes = fbb.CreateVector(setup.data(), setup.size());
    return wire::CreateMatchBegin(fbb, static_cast<std::uint8_t>(side), match, bytes);
  }));
  return true;
}

// Word i belongs to frame firstFrame + i, so 6 words from frame 30 cover frames 30 to 35. Unlike
// BeginMatch, this does not flush queued events first.
bool RealtimeClient::SendMatchInputs(int side, std::uint32_t match, std::uint32_t firstFrame,
                                     std::span<const std::uint16_t> words) {
  if (state_ != ClientState::Connected || !room_ || leavingRoom_ || (side != 1 && side != 2) ||
      words.size() > kMaxWordsPerMessage) {
    Log(LogLevel::Warning, "SendMatchInputs refused: not in a room, or not side 1 or 2, or too many words at once");
    return false;
  }
  SendReliable(Message<wire::MatchInputs>([&](auto& fbb) {
    const auto vector = fbb.CreateVector(words.data(), words.size());
    return wire::CreateMatchInputs(fbb, static_cast<std::uint8_t>(side), match, firstFrame, vector);
  }));
  return true;
}

bool RealtimeClient::WatchRoom(std::string_view name) {
  if (state_ != ClientState::Connected || room_ || roomRequestPending_ || watching_) {
    Log(LogLevel::Warning, "WatchRoom refused: not connected, or in a room, watching, or on the way into one");
    return false;
  }
  if (!proto::IsValidName(name)) {
    Log(LogLevel::Warning, "WatchRoom refused: a room name must be 1 to 64 printable bytes");
    return false;
  }
  const std::string roomName(name);
  SendReliable(Message<wire::WatchRoom>([&](auto& fbb) { return wire::CreateWatchRoomDirect(fbb, roomName.c_str()); }));
  // Shares the flag with the room requests, so a client cannot be on its way into a room and into
  // a watch at once.
  roomRequestPending_ = true;
  return true;
}

bool RealtimeClient::StopWatching() {
  if (state_ != ClientState::Connected || !watching_) return false;
  // watching_ stays set until OnWatchEnded, so frames already on their way are still delivered.
  SendReliable(Message<wire::StopWatching>([](auto& fbb) { return wire::CreateStopWatching(fbb); }));
  return true;
}

void RealtimeClient::OnWatchStarted(const wire::WatchStarted& started) {
  roomRequestPending_ = false;
  lobbyBeforeRedirect_ = false;
  if (inLobby_) {
    inLobby_ = false;
    roomList_.clear();
    watchOnlyRooms_.clear();
    Notify([](RealtimeCallbacks& c) { c.OnLeftLobby(); });
  }
  watching_ = started.name() ? started.name()->str() : std::string();
  // The callbacks get a copy, which holds even if one of them leads to watching_ being changed.
  const std::string name = *watching_;
  Notify([&name](RealtimeCallbacks& c) { c.OnWatchStarted(name); });
}

void RealtimeClient::OnMatchBegun(const wire::MatchBegun& begun) {
  if (!watching_) return;
  std::span<const std::uint8_t> setup;
  // The span points into the received message, so a callback that wants to keep the setup must
  // copy it.
  if (begun.setup() != nullptr) setup = {begun.setup()->data(), begun.setup()->size()};
  Notify([&setup](RealtimeCallbacks& c) { c.OnMatchBegun(setup); });
}

void RealtimeClient::OnMatchFrames(const wire::MatchFrames& frames) {
  // Entry i of both sides belongs to the same frame, so lists of unequal length cannot be paired
  // and are dropped whole.
  if (!watching_ || frames.side1() == nullptr || frames.side2() == nullptr ||
      frames.side1()->size() != frames.side2()->size()) {
    return;
  }
  // Copied out: a vector's words are little-endian on the wire, whatever this CPU is.
  side1Words_.assign(frames.side1()->begin(), frames.side1()->end());
  side2Words_.assign(frames.side2()->begin(), frames.side2()->end());
  const std::uint32_t first = frames.first_frame();
  Notify([&](RealtimeCallbacks& c) { c.OnMatchFrames(first, side1Words_, side2Words_); });
}

void RealtimeClient::OnWatchEnded() {
  if (!watching_) return;
  // Cleared before the callbacks run, so one of them may call WatchRoom again without being
  // refused for still watching.
  watching_.reset();
  if (autoJoinLobby_) JoinLobby();
  Notify([](RealtimeCallbacks& c) { c.OnWatchEnded(); });
}

}  // namespace realtime
