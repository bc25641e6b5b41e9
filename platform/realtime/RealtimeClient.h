#pragma once
// RealtimeClient: the client of the relay service over ENet. It owns no
// thread: Service(), called once per frame, polls ENet, delivers every
// notification and custom event, and transmits queued events at SendRate.
// All other operations only change local state and queue messages.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "realtime/RealtimeCallbacks.h"
#include "realtime/RealtimeTypes.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;

namespace realtime::wire {
struct Welcome;
struct RoomList;
struct RoomJoined;
struct PlayerEntered;
struct PlayerLeft;
struct MasterSwitched;
struct RoomFlagsChanged;
struct NicknameChanged;
struct OperationFailed;
struct Event;
struct Redirect;
struct Stats;
struct SeatToken;
struct Envelope;
struct WatchStarted;
struct MatchBegun;
struct MatchFrames;
}  // namespace realtime::wire

namespace realtime {

// A lossy network for tests: shares of outgoing unreliable events that are
// dropped, or held back for delaySeconds.
struct LossyLink {
  double dropShare = 0.0;
  double delayShare = 0.0;
  double delaySeconds = 0.1;
};

struct RealtimeSettings {
  // ConnectUsingSettings: the entry nodes, "host:port" each, comma-separated
  // ("a:5070,b:5070"). A host name stands for every IPv4 address it resolves
  // to. They are tried in order, each for at most entryConnectSeconds.
  std::string serverAddress = "127.0.0.1:5070";
  double entryConnectSeconds = 2.0;
  // ConnectToBestCloudServer: every region's relay address; the client
  // connects to all, keeps the one with the lowest round trip.
  std::vector<std::string> regionAddresses;
  // How long to wait for slower regions once the first one has answered.
  double regionProbeWindowSeconds = 0.5;

  // ENet's peer time-outs: an unanswered connection attempt or a silent
  // connection fails after about this long.
  std::uint32_t timeoutMinimumMs = 3000;
  std::uint32_t timeoutMaximumMs = 10000;

  // Connection pacing: attempts start at least minAttemptIntervalSeconds
  // apart; after n failed attempts in a row the next waits
  // min(maxRetryDelaySeconds, baseRetryDelaySeconds * 2^(n-1)), scaled by a
  // jitter factor in [0.5, 1].
  double minAttemptIntervalSeconds = 1.0;
  double baseRetryDelaySeconds = 1.0;
  double maxRetryDelaySeconds = 30.0;

  double statsIntervalSeconds = 2.0;  // how often the service figures are asked for
  int sendRate = 60;                  // event transmissions per second
  int serializationRate = 60;         // kept for synchronized objects; not used by events

  LossyLink lossyLink;     // none unless a test asks for one
  std::uint64_t seed = 1;  // seeds the jitter and the lossy link's choices

  // When the client is destroyed while connected, what it still holds (the
  // last events, a room's leave) goes out first, and the relay's answer to
  // the goodbye is awaited for at most this long: a process that quits right
  // after leaving a match still tells the others.
  double exitFlushSeconds = 0.5;
};

class RealtimeClient {
 public:
  // A missing clock means the steady clock; a missing log sink drops lines.
  explicit RealtimeClient(RealtimeSettings settings = {}, Clock clock = {}, LogSink log = {});
  ~RealtimeClient();
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  // ---- connection ----
  // Both answer false, with a log line, when the client is not disconnected
  // or no usable address is configured. Otherwise the state becomes
  // Connecting and the outcome arrives as a notification; the attempt itself
  // may wait for its slot (see the pacing settings).
  bool ConnectUsingSettings(std::string_view versionLabel);
  bool ConnectToBestCloudServer(std::string_view versionLabel);
  void Disconnect();
  ClientState State() const { return state_; }
  bool IsConnected() const { return state_ == ClientState::Connected; }
  const std::string& VersionLabel() const { return label_; }
  // Address of the relay of the current connection ("" when none).
  std::string ServerAddress() const;

  // ---- coming back ----
  // When the connection is lost while in a room, the client tries to take
  // its seat back on the same relay node with the seat token the relay gave
  // it, for as long as the relay keeps the seat (its rejoin window, counted
  // from when the relay was last heard). Meanwhile the state stays
  // Connected and the room stays as it was; unreliable events raised are
  // lost, as on a dead link. Back in, everything goes on unseen by the
  // callers; once the window is over, or the relay refuses, the connection
  // is lost as it always was.
  bool Rejoining() const { return phase_ == Phase::Rejoining; }
  // Seats taken back so far.
  int Rejoins() const { return rejoins_; }
  // How long the relay keeps this player's seat after a lost connection (0: no seat).
  double SeatWindowSeconds() const { return seatToken_.empty() ? 0 : seatWindowSeconds_; }
  // For tests: the link goes dead. The connection is dropped without a word
  // to the relay, and no attempt to come back starts for `seconds`.
  void DropLinkFor(double seconds);

  // ---- lobby ----
  void SetAutoJoinLobby(bool on) { autoJoinLobby_ = on; }
  bool AutoJoinLobby() const { return autoJoinLobby_; }
  bool JoinLobby();
  bool InLobby() const { return inLobby_; }
  // The lobby's rooms in the order the service lists them. Entries marked
  // removed by the latest update stay until the next one.
  const std::vector<RoomInfo>& RoomList() const { return roomList_; }
  // Rooms hidden from that list (full, their match running) that are listed
  // for their match's spectators; see WatchRoom.
  const std::vector<RoomInfo>& WatchOnlyRooms() const { return watchOnlyRooms_; }

  // ---- rooms ----
  // Each answers false when it cannot be sent now (not connected, already in
  // a room or on the way into one, invalid name); no notification follows then.
  bool CreateRoom(const std::optional<std::string>& name, const RoomOptions& options);
  bool JoinRoom(std::string_view name);
  bool JoinRandomRoom();
  // becomeInactive is accepted for callers that ask for it; the relay keeps
  // no inactive players, so leaving is always final.
  bool LeaveRoom(bool becomeInactive = false);
  bool InRoom() const { return room_.has_value(); }
  // A leave was asked for and the relay has not answered it yet.
  bool LeavingRoom() const { return leavingRoom_; }
  const std::optional<RoomState>& CurrentRoom() const { return room_; }
  // Only the master client may change them: others get false and a warning.
  // The local room changes at once; the service then tells every member.
  bool SetRoomOpen(bool open);
  bool SetRoomVisible(bool visible);

  // ---- players ----
  PlayerHandle LocalPlayer() const { return local_; }
  std::vector<PlayerHandle> OtherPlayers() const;
  PlayerHandle MasterClient() const;  // null outside a room
  PlayerHandle FindPlayer(int id) const;
  // Up to 64 bytes without control characters; reaches the others at once
  // when connected, and is sent with the introduction otherwise.
  bool SetNickname(std::string_view nickname);

  // ---- custom events ----
  // Queues an event for the other players of the current room. Codes 0..199
  // are the game's. Answers false, with a warning, outside a room, for a
  // reserved code, or for content over the bound (1200 bytes unreliable,
  // 64 KiB reliable). The client copies content; the caller keeps its buffer.
  bool RaiseEvent(std::uint8_t eventCode, std::span<const std::uint8_t> content, bool reliable,
                  const RaiseEventOptions& options = {});
  bool RaiseEvent(std::uint8_t eventCode, std::nullopt_t noContent, bool reliable,
                  const RaiseEventOptions& options = {});

  void AddEventReceiver(RealtimeEventReceiver& receiver);
  void RemoveEventReceiver(RealtimeEventReceiver& receiver);
  void AddCallbackTarget(RealtimeCallbacks& target);
  void RemoveCallbackTarget(RealtimeCallbacks& target);

  // ---- a match's spectators (RealtimeClientSpectators.cpp) ----
  // As a player in a room: the match begins (setup: the game's own bytes,
  // which a spectator is handed as they are), then this side's own input
  // word of every frame, in order from frame 0. match counts the matches of
  // the players' game (a rematch is the next). Sent reliably; false, with a
  // warning, outside a room or for more than a message holds.
  bool BeginMatch(int side, std::uint32_t match, std::span<const std::uint8_t> setup);
  bool SendMatchInputs(int side, std::uint32_t match, std::uint32_t firstFrame, std::span<const std::uint16_t> words);
  // Watches the match of a room without entering it; the lobby is left
  // meanwhile. Answered by OnWatchStarted or OnWatchFailed; false when not
  // connected, in a room, watching, or on the way into either.
  bool WatchRoom(std::string_view name);
  // Ends the watch (OnWatchEnded follows) and goes back to the lobby.
  bool StopWatching();
  bool Watching() const { return watching_.has_value(); }
  // The watched room's name, when watching.
  const std::optional<std::string>& WatchedRoom() const { return watching_; }

  // ---- figures ----
  int RoundTripTime() const;  // milliseconds, from ENet; 0 before any connection
  int SendRate() const { return sendRate_; }
  int SerializationRate() const { return serializationRate_; }
  // Rates stay within 1..1000 per second; other values are clamped.
  void SetSendRate(int perSecond);
  void SetSerializationRate(int perSecond);
  // Players connected to the service under this client's label, and their rooms.
  int PlayersOnService() const { return playersOnService_; }
  int RoomsOnService() const { return roomsOnService_; }

  // Processes everything that arrived, delivers notifications and events,
  // starts a due connection attempt and transmits queued events.
  void Service();

  // ---- diagnostics ----
  // Start times (clock seconds) of every ENet connection attempt so far.
  const std::vector<double>& AttemptStarts() const { return attemptStarts_; }

 private:
  // Redirecting: a relay node sent us to another node of its region for a
  // room; the session goes on there, unseen by the caller.
  // Rejoining: the session's connection was lost in a room; the client is
  // on its way back into its seat.
  enum class Phase { Idle, Waiting, Probing, Introducing, Session, Redirecting, Rejoining, Closing };
  struct Probe {
    _ENetPeer* peer = nullptr;
    bool resolved = false;
    bool connected = false;
  };
  struct OutgoingEvent {
    std::vector<std::uint8_t> packet;
    bool reliable = false;
    double dueAt = 0;
  };

  bool BeginConnect(std::string_view versionLabel, const std::vector<std::string>& addresses, bool inTurn);
  void TryNextEntry(double now);
  bool RaiseEventImpl(std::uint8_t code, std::optional<std::span<const std::uint8_t>> content, bool reliable,
                      const RaiseEventOptions& options);
  void StartAttempt(double now);
  void Configure(_ENetPeer& peer) const;  // a new connection's timeouts and pings
  void HandleConnect(_ENetPeer* peer, double now);
  void HandleDisconnect(_ENetPeer* peer, std::uint32_t data);
  void HandlePacket(_ENetPeer* peer, _ENetPacket* packet, double now);
  // One handler per message kind the relay sends (RealtimeClientMessages.cpp).
  void OnWelcome(const wire::Welcome& welcome, double now);
  void OnLobbyJoined();
  void OnLobbyLeft();
  void OnRoomList(const wire::RoomList& list);
  void OnRoomJoined(const wire::RoomJoined& joined);
  void OnRoomLeft();
  void OnPlayerEntered(const wire::PlayerEntered& entered);
  void OnPlayerLeft(const wire::PlayerLeft& left);
  void OnMasterSwitched(const wire::MasterSwitched& switched);
  void OnRoomFlagsChanged(const wire::RoomFlagsChanged& flags);
  void OnNicknameChanged(const wire::NicknameChanged& change);
  void OnOperationFailed(const wire::OperationFailed& failed);
  void OnEvent(const wire::Event& event);
  void OnRedirect(const wire::Redirect& redirect);
  void OnStats(const wire::Stats& stats);
  void OnSeatToken(const wire::SeatToken& token);
  // Rejoining (RealtimeClientRejoin.cpp).
  bool StartRejoin(DisconnectCause cause);  // false when there is no seat to go back to
  void RejoinStep(double now);
  void HandleRejoinPacket(const wire::Envelope& envelope, double now);
  void RejoinAttemptEnded(std::uint32_t data);
  void OnRejoined(const wire::RoomJoined& joined, double now);
  void SendNow(const std::vector<std::uint8_t>& bytes);
  void OnWatchStarted(const wire::WatchStarted& started);
  void OnMatchBegun(const wire::MatchBegun& begun);
  void OnMatchFrames(const wire::MatchFrames& frames);
  void OnWatchEnded();
  void ChooseRegion();
  void FollowRedirect(const std::string& target, std::vector<std::uint8_t> ticket, std::vector<std::uint8_t> mac);
  void FailAttempt(DisconnectCause cause);
  void LoseConnection(DisconnectCause cause);
  void FinishClosing();
  void ResetSession();
  void SendReliable(std::vector<std::uint8_t> bytes);
  void FlushEvents(double now, bool force);
  bool SetRoomFlag(bool isOpen, bool value);
  double RetryDelay();
  double Random01();
  void Log(LogLevel level, std::string_view line) const;
  template <class F>
  void Notify(F&& call);
  std::shared_ptr<RealtimePlayer> MutablePlayer(int id) const;

  RealtimeSettings settings_;
  Clock clock_;
  LogSink log_;
  std::mt19937_64 rng_;
  std::shared_ptr<void> enet_;  // keeps ENet initialized while the client lives
  struct HostDeleter {
    void operator()(_ENetHost* host) const;
  };
  std::unique_ptr<_ENetHost, HostDeleter> host_;
  _ENetPeer* peer_ = nullptr;  // the session's peer; owned by host_
  std::vector<Probe> probes_;
  std::vector<std::string> targets_;
  bool inTurn_ = false;    // entry nodes: one target at a time, in order
  std::size_t entry_ = 0;  // the target being tried
  double entryGivenUpAt_ = 0;
  double firstProbeAnswerAt_ = -1;

  ClientState state_ = ClientState::Disconnected;
  Phase phase_ = Phase::Idle;
  bool inService_ = false;
  bool disconnectNoticePending_ = false;
  std::string label_;
  std::string connectedAddress_;
  int lastRoundTrip_ = 0;

  int consecutiveFailures_ = 0;
  double nextAttemptAt_ = 0;
  std::vector<double> attemptStarts_;

  bool autoJoinLobby_ = true;
  bool inLobby_ = false;
  std::vector<RoomInfo> roomList_;
  std::vector<RoomInfo> watchOnlyRooms_;
  bool roomRequestPending_ = false;
  bool lobbyBeforeRedirect_ = false;  // back to the lobby if the redirected request fails
  std::vector<std::uint8_t> ticket_;
  std::vector<std::uint8_t> ticketMac_;
  bool leavingRoom_ = false;
  std::optional<std::string> watching_;
  std::vector<std::uint16_t> side1Words_, side2Words_;  // reused for every MatchFrames
  std::optional<RoomState> room_;
  std::uint32_t roomSerial_ = 0;
  std::vector<std::shared_ptr<RealtimePlayer>> others_;  // in order of entry
  std::shared_ptr<RealtimePlayer> local_;

  std::vector<RealtimeCallbacks*> callbacks_;           // not owned
  std::vector<RealtimeEventReceiver*> eventReceivers_;  // not owned
  std::deque<OutgoingEvent> outgoing_;
  int sendRate_;
  int serializationRate_;
  double nextSendAt_ = 0;
  double nextStatsAt_ = 0;
  int playersOnService_ = 0;
  int roomsOnService_ = 0;

  // Coming back: the seat token (never logged), how long the relay keeps
  // the seat, and the attempt under way.
  std::vector<std::uint8_t> seatToken_;
  std::string seatAddress_;  // where the seat is kept, when not where the connection was made
  double seatWindowSeconds_ = 0;
  double lastHeardAt_ = 0;  // the relay's last packet on the session's connection
  std::string rejoinAddress_;
  DisconnectCause rejoinCause_ = DisconnectCause::None;
  double rejoinUntil_ = 0;
  double nextRejoinAttemptAt_ = 0;
  double rejoinAttemptGivenUpAt_ = 0;
  double linkDownUntil_ = 0;
  int rejoins_ = 0;
};

template <class F>
inline void RealtimeClient::Notify(F&& call) {
  // A snapshot, because a handler may add or remove receivers; one removed
  // during this delivery is skipped, since it may be gone already.
  const auto snapshot = callbacks_;
  for (RealtimeCallbacks* target : snapshot) {
    if (std::find(callbacks_.begin(), callbacks_.end(), target) == callbacks_.end()) continue;
    call(*target);
  }
}

}  // namespace realtime
