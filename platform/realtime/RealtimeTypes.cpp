/*
 * Turns the realtime records into short texts: a fixed word for a disconnect cause, and an id with
 * a quoted nickname for a player.
 */
#include "realtime/RealtimeTypes.h"
#include "text/Printable.h"

namespace realtime {

std::string_view ToString(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::ServiceUnreachable: return "ServiceUnreachable";
    case DisconnectCause::Timeout: return "Timeout";
    case DisconnectCause::ServiceShutdown: return "ServiceShutdown";
    case DisconnectCause::ProtocolViolation: return "ProtocolViolation";
    case DisconnectCause::NotIntroduced: return "NotIntroduced";
    case DisconnectCause::ClientDisconnect: return "ClientDisconnect";
    case DisconnectCause::TooSlow: return "TooSlow";
    case DisconnectCause::RejoinRefused: return "RejoinRefused";
  }
  // Reached when the value matches no enumerator, such as one cast from an unlisted integer.
  return "Unknown";
}

std::string RealtimePlayer::ToString() const {
  return "#" + std::to_string(id_) + " '" + text::Printable(nickname_) + "'";
}

}  // namespace realtime
