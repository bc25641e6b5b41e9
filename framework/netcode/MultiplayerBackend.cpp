/*
 * Turns link roles into text, hands a player's departure to one receiver, and shows inspectors the
 * values the concrete backend reports.
 */
#include "framework/netcode/MultiplayerBackend.h"

#include "engine/Inspector.h"

namespace framework {

std::string_view EnumName(LinkRole role) {
  switch (role) {
    case LinkRole::Disconnected: return "Disconnected";
    case LinkRole::Client: return "Client";
    case LinkRole::Server: return "Server";
  }
  // Reached only by a value outside the enumerators, such as 3.
  return "Disconnected";
}

void MultiplayerBackend::RaiseOnPlayerDisconnectedFromMatch(const PeerRecord& player) {
  if (playerLeftHandler) {
    // A copy, so that the handler may replace itself while it runs.
    auto handler = playerLeftHandler;
    handler(player);
    // Without this return the event's subscribers would handle the same departure again.
    return;
  }
  OnPlayerDisconnectedFromMatch.Raise(player);
}

void MultiplayerBackend::Inspect(engine::Inspector& in) const {
  in("connectionState", GetConnectionState());
  in("connections", Connections());
  in("lastPing", GetLastPing());
}

}  // namespace framework
