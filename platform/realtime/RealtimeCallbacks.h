#pragma once
// Receiver interfaces of RealtimeClient. The client calls them only inside
// RealtimeClient::Service(), on the thread that calls it. A receiver must be
// removed from the client before it is destroyed; removing one during a
// delivery is safe, it is then not called again.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "realtime/RealtimeTypes.h"

namespace realtime {

// One overridable handler per kind of notification, all doing nothing by
// default. Handlers marked "not raised" belong to features this service does
// not have; they exist so that a receiver written for the full set compiles.
class RealtimeCallbacks {
 public:
  virtual ~RealtimeCallbacks() = default;

  // The introduction completed: the client is connected and has its player id.
  virtual void OnConnectedToRealtime() {}
  // The local player left its room (on request, or the room was taken away).
  virtual void OnLeftRoom() {}
  virtual void OnMasterClientSwitched(const PlayerHandle& newMasterClient) {}
  virtual void OnRealtimeCreateRoomFailed(std::int16_t code, std::string_view message) {}
  virtual void OnRealtimeJoinRoomFailed(std::int16_t code, std::string_view message) {}
  // Raised just before OnJoinedRoom when the room was made by this client.
  virtual void OnCreatedRoom() {}
  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  // A connection attempt ended without a connection; OnDisconnectedFromRealtime follows.
  virtual void OnFailedToConnectToRealtime(DisconnectCause cause) {}
  // Every return to the disconnected state: after a failed attempt, a lost
  // connection or Disconnect().
  virtual void OnDisconnectedFromRealtime() {}
  // An open connection was lost; OnDisconnectedFromRealtime follows.
  virtual void OnConnectionFail(DisconnectCause cause) {}
  virtual void OnNetworkInstantiate() {}  // not raised
  virtual void OnReceivedRoomListUpdate() {}
  virtual void OnJoinedRoom() {}
  virtual void OnRealtimePlayerConnected(const PlayerHandle& player) {}
  virtual void OnRealtimePlayerDisconnected(const PlayerHandle& player) {}
  virtual void OnRealtimeRandomJoinFailed(std::int16_t code, std::string_view message) {}
  // Raised right after OnConnectedToRealtime: this service has one server.
  virtual void OnConnectedToMaster() {}
  virtual void OnRealtimeMaxUsersReached() {}  // not raised: a full relay does not answer
  // The room's open or visible flag changed ("open"/"visible" = "True"/"False").
  virtual void OnRealtimeCustomRoomPropertiesChanged(const PropertyTable& changed) {}
  // Another player's nickname changed ("nickname" = the new one).
  virtual void OnRealtimePlayerPropertiesChanged(const PlayerHandle& player, const PropertyTable& changed) {}
  virtual void OnUpdatedFriendList() {}                                   // not raised
  virtual void OnCustomAuthenticationFailed(std::string_view message) {}  // not raised
  virtual void OnCustomAuthenticationResponse() {}                        // not raised
  virtual void OnWebCallResponse() {}                                     // not raised
  virtual void OnOwnershipRequest() {}                                    // not raised
  virtual void OnLobbyStatisticsUpdate() {}                               // not raised
  virtual void OnPlayerActivityChanged(const PlayerHandle& player) {}     // not raised
  virtual void OnOwnershipTransfered() {}                                 // not raised
  // Watching a match (RealtimeClient::WatchRoom): the watch began, or was
  // refused (too many spectators already, no such room).
  virtual void OnWatchStarted(std::string_view room) {}
  virtual void OnWatchFailed(std::int16_t code, std::string_view message) {}
  // A match of the watched room begins (also a rematch): its setup as the
  // players declared it. The frames that follow count from 0.
  virtual void OnMatchBegun(std::span<const std::uint8_t> setup) {}
  // Confirmed frames firstFrame on, both sides' words; the spans are valid
  // during the call only.
  virtual void OnMatchFrames(std::uint32_t firstFrame, std::span<const std::uint16_t> side1,
                             std::span<const std::uint16_t> side2) {}
  // Nothing more comes: the players left the room, or the watch was stopped.
  virtual void OnWatchEnded() {}
};

// Receiver of custom events. content points into the client's receive buffer
// and is valid only during the call; it is absent when the sender raised the
// event without content (which differs from empty content).
class RealtimeEventReceiver {
 public:
  virtual ~RealtimeEventReceiver() = default;
  virtual void OnEvent(std::uint8_t eventCode, std::optional<std::span<const std::uint8_t>> content, int senderId) = 0;
};

}  // namespace realtime
