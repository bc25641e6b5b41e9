#pragma once
// Runtime records of the realtime client: players, rooms, lobby entries and
// the services it is handed. Wire structures live in RealtimeProtocol.fbs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace realtime {

enum class ClientState { Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };

enum class LogLevel { Info = 0, Warning = 1, Error = 2 };

// Seconds on a monotonic clock; tests hand in a virtual one.
using Clock = std::function<double()>;
using LogSink = std::function<void(LogLevel, std::string_view)>;

// Why a connection attempt failed or an open connection ended.
enum class DisconnectCause {
  None = 0,
  ServiceUnreachable = 1,  // no answer from any address tried
  Timeout = 2,             // an open connection stopped answering
  ServiceShutdown = 3,     // the relay is stopping
  ProtocolViolation = 4,   // the relay refused something this client sent
  NotIntroduced = 5,       // the relay dropped us before the introduction completed
  ClientDisconnect = 6,    // Disconnect() was called
  TooSlow = 7,             // the relay let us go: we took in too little of what it sent
  RejoinRefused = 8,       // the relay kept no seat to come back to
};

std::string_view ToString(DisconnectCause cause);

class RealtimeClient;

// One player as this client knows it. The client keeps the object up to date
// (nickname, master role) and hands out shared handles; a handle stays valid
// after the player has gone, frozen at its last state.
class RealtimePlayer {
 public:
  RealtimePlayer(int id, std::string nickname, bool isLocal)
      : id_(id), nickname_(std::move(nickname)), isLocal_(isLocal) {}

  int Id() const { return id_; }  // -1 until the service has given one
  const std::string& NickName() const { return nickname_; }
  bool IsMasterClient() const { return isMasterClient_; }
  bool IsLocal() const { return isLocal_; }
  std::string ToString() const;  // "#<id> '<nickname>'"

 private:
  friend class RealtimeClient;
  int id_;
  std::string nickname_;
  bool isLocal_;
  bool isMasterClient_ = false;
};

using PlayerHandle = std::shared_ptr<const RealtimePlayer>;

// One entry of the lobby's room list.
struct RoomInfo {
  std::string name;
  int playerCount = 0;
  std::uint8_t maxPlayers = 0;  // 0: as many as the service allows
  bool open = true;
  bool visible = true;
  bool removed = false;  // marked removed by the latest list update
  int spectators = 0;    // watching its match
  // Hidden from the room list (full or closed) and listed for its match's
  // spectators only: in RealtimeClient::WatchableRooms, never in RoomList.
  bool watchOnly = false;
};

// The room the local player is in.
struct RoomState {
  std::string name;
  int playerCount = 0;
  std::uint8_t maxPlayers = 0;
  bool open = true;
  bool visible = true;
  int masterClientId = -1;
};

struct RoomOptions {
  std::uint8_t maxPlayers = 0;  // 0: as many as the service allows
  bool isOpen = true;
  bool isVisible = true;
};

enum class ReceiverGroup : std::uint8_t { Others = 0, All = 1 };

// Delivery options of a custom event. The defaults send to every other
// player of the current room.
struct RaiseEventOptions {
  ReceiverGroup receivers = ReceiverGroup::Others;
};

// Changed properties as key and value texts, in the order of the change.
using PropertyTable = std::vector<std::pair<std::string, std::string>>;

}  // namespace realtime
