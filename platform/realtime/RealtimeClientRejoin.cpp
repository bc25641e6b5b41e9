#include <algorithm>

#include <enet/enet.h>

#include "realtime/Protocol.h"
#include "realtime/RealtimeClient.h"
#include "realtime/RealtimeClientWire.h"
#include "text/Printable.h"

// Coming back into a room after the connection was lost: a new connection
// to the same relay node (the one that holds the room, also after a
// redirect), opened with Rejoin and the seat token in place of Hello.
namespace realtime {

namespace proto = realtime::protocol;

namespace {
constexpr double kRejoinRetrySeconds = 0.5;  // between attempts that ended without an answer
}  // namespace

void RealtimeClient::OnSeatToken(const wire::SeatToken& token) {
  if (!room_ || token.token() == nullptr) return;
  seatToken_.assign(token.token()->begin(), token.token()->end());
  seatWindowSeconds_ = token.window_ms() / 1000.0;
  seatAddress_.clear();
  if (const auto* address = token.address(); address != nullptr && proto::ParseAddress(address->str()))
    seatAddress_ = address->str();
}

void RealtimeClient::DropLinkFor(double seconds) {
  if (phase_ != Phase::Session || peer_ == nullptr) return;
  enet_peer_reset(peer_);  // not a word to the relay
  peer_ = nullptr;
  linkDownUntil_ = clock_() + std::max(seconds, 0.0);
}

bool RealtimeClient::StartRejoin(DisconnectCause cause) {
  // A relay that stops, or that let us go for what we sent, keeps no seat.
  if (cause == DisconnectCause::ServiceShutdown || cause == DisconnectCause::ProtocolViolation) return false;
  if (!room_ || leavingRoom_ || seatToken_.empty() || connectedAddress_.empty() || !host_) return false;
  const double now = clock_();
  rejoinUntil_ = lastHeardAt_ + seatWindowSeconds_;
  if (now >= rejoinUntil_) return false;
  if (peer_ != nullptr) enet_peer_reset(peer_);
  peer_ = nullptr;
  rejoinAddress_ = seatAddress_.empty() ? connectedAddress_ : seatAddress_;
  rejoinCause_ = cause;
  nextRejoinAttemptAt_ = now;
  phase_ = Phase::Rejoining;
  // What waited to go out unreliably is lost with the link.
  std::erase_if(outgoing_, [](const OutgoingEvent& e) { return !e.reliable; });
  Log(LogLevel::Info, "Relay connection lost (" + std::string(ToString(cause)) + "); coming back into room " +
                          text::Printable(room_->name) + " at " + text::Printable(rejoinAddress_));
  return true;
}

void RealtimeClient::RejoinStep(double now) {
  if (now >= rejoinUntil_) {
    Log(LogLevel::Info, leavingRoom_ ? "The room is left while the link is down"
                        : rejoinCause_ == DisconnectCause::RejoinRefused
                            ? "The relay kept no seat to come back to"
                            : "No way back into the room within the relay's rejoin window");
    LoseConnection(rejoinCause_);
    return;
  }
  if (peer_ != nullptr && now >= rejoinAttemptGivenUpAt_) {
    // An attempt that brought no answer in time makes way for the next.
    enet_peer_reset(peer_);
    peer_ = nullptr;
  }
  if (peer_ != nullptr || now < nextRejoinAttemptAt_ || now < linkDownUntil_) return;
  const auto address = proto::ParseAddress(rejoinAddress_);
  peer_ = address ? enet_host_connect(host_.get(), &*address, proto::kChannelCount, 0) : nullptr;
  if (peer_ == nullptr) {
    nextRejoinAttemptAt_ = now + kRejoinRetrySeconds;
    return;
  }
  Configure(*peer_);
  rejoinAttemptGivenUpAt_ = now + std::max(settings_.entryConnectSeconds, kRejoinRetrySeconds);
}

void RealtimeClient::RejoinAttemptEnded(std::uint32_t data) {
  peer_ = nullptr;
  if (static_cast<proto::DisconnectReason>(data) == proto::DisconnectReason::RejoinRefused) {
    rejoinCause_ = DisconnectCause::RejoinRefused;
    rejoinUntil_ = 0;
    return;
  }
  nextRejoinAttemptAt_ = clock_() + kRejoinRetrySeconds;
}

void RealtimeClient::HandleRejoinPacket(const wire::Envelope& envelope, double now) {
  switch (envelope.body_type()) {
    case wire::Body::Welcome: local_->id_ = envelope.body_as_Welcome()->player_id(); break;
    case wire::Body::RoomJoined: OnRejoined(*envelope.body_as_RoomJoined(), now); break;
    case wire::Body::OperationFailed:
      if (envelope.body_as_OperationFailed()->operation() == wire::Operation::Rejoin) {
        rejoinCause_ = DisconnectCause::RejoinRefused;
        rejoinUntil_ = 0;
      }
      break;
    default: break;  // nothing else comes before the room
  }
}

void RealtimeClient::OnRejoined(const wire::RoomJoined& joined, double now) {
  phase_ = Phase::Session;
  connectedAddress_ = proto::FormatAddress(peer_->address);
  lastRoundTrip_ = static_cast<int>(peer_->roundTripTime);
  nextStatsAt_ = now;
  nextSendAt_ = now;
  consecutiveFailures_ = 0;
  linkDownUntil_ = 0;
  ++rejoins_;
  if (!room_) return;
  room_->open = joined.open();
  room_->visible = joined.visible();
  room_->masterClientId = joined.master_id();
  roomSerial_ = joined.serial();
  local_->isMasterClient_ = local_->id_ == room_->masterClientId;
  // The others as the relay has them now: whoever left meanwhile has left.
  std::vector<int> present;
  if (joined.players() != nullptr)
    for (const wire::PlayerEntry* entry : *joined.players()) present.push_back(entry->id());
  std::vector<PlayerHandle> gone;
  for (auto it = others_.begin(); it != others_.end();) {
    if (std::find(present.begin(), present.end(), (*it)->id_) == present.end()) {
      gone.push_back(*it);
      it = others_.erase(it);
    } else {
      (*it)->isMasterClient_ = (*it)->id_ == room_->masterClientId;
      ++it;
    }
  }
  room_->playerCount = static_cast<int>(others_.size()) + 1;
  Log(LogLevel::Info, "Back in room " + text::Printable(room_->name) + " after a lost connection");
  for (const PlayerHandle& player : gone)
    Notify([&player](RealtimeCallbacks& c) { c.OnRealtimePlayerDisconnected(player); });
}

}  // namespace realtime
