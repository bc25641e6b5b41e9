#pragma once
// The relay: lobbies, rooms, players and custom events over ENet. One
// single-threaded host loop; Poll() does one pass, so a test can drive the
// relay in-process between client frames, or run it on a thread of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "realtime/Protocol.h"
#include "relay/BatchedSocket.h"
#include "relay/Directory.h"
#include "relay/DirectoryLink.h"
#include "relay/MatchInputLog.h"
#include "relay/Ticket.h"

namespace relay {

// Several relay nodes serving one region: they share a directory, place
// rooms on the least-loaded node and redirect joiners to a room's node with
// tickets signed under the region's secret.
struct RegionOptions {
  DirectoryOptions directory;  // node and publicAddress default to the bound address
  std::string secret;          // shared by the region's nodes; at least 16 bytes
  double ticketSeconds = 10.0;
  double refreshSeconds = 0.25;  // how often this node publishes itself and reads the others
};

struct RelayOptions {
  std::string listen = "127.0.0.1:5070";  // port 0 picks a free port
  std::size_t maxPeers = 4095;            // ENet refuses connections beyond it (on each address)
  // Players may also enter at this address ("host:port", port 0: a free
  // one), bound with SO_REUSEPORT so that the relays of one node share it:
  // the kernel hands each player's datagrams to one of them by the player's
  // address, and the player stays with that relay. Empty: none.
  std::string entry;
  double helloTimeoutSeconds = 5.0;  // a peer that never introduces itself is dropped
  // Per-peer message budget, a token bucket: messages over it are dropped.
  double messageRatePerSecond = 500.0;
  double messageBurst = 1000.0;
  // What may wait to be sent to one peer. Unreliable events past the bound
  // in one pass are dropped (and counted); a peer whose reliable backlog,
  // sent but unacknowledged plus held back, passes its bound is disconnected.
  std::size_t maxUnreliableBytesPerPass = 64 * 1024;
  std::size_t maxReliableBacklogBytes = 256 * 1024;
  int maxEventsPerPoll = 100000;
  // Run() spaces passes while traffic trickles in, by passMicrosPerPeer for
  // each connected peer up to maxPassMicros (see Run); 0 runs them back to back.
  double passMicrosPerPeer = 0.25;
  int maxPassMicros = 250;              // bounds one pass under a flood; the rest waits for the next
  std::optional<RegionOptions> region;  // none: the relay serves alone
  // A draining relay (see Drain) lets its running matches go on for at most
  // this long before it stops.
  double drainSeconds = 30.0;
  // A player whose connection is lost while another player is in its room
  // keeps its seat this long after it was last heard from: it may take the
  // seat back with its seat token (see Rejoin.cpp). 0 keeps no seats.
  double rejoinSeconds = 10.0;
  std::function<double()> clock;              // seconds; steady clock when missing
  std::function<void(std::string_view)> log;  // one line per call; silent when missing
};

struct RelayCounters {
  std::uint64_t eventsForwarded = 0;  // deliveries, one per recipient
  std::uint64_t rateDropped = 0;
  std::uint64_t violations = 0;
  std::uint64_t unreliableDropped = 0;   // deliveries over a peer's bound
  std::uint64_t backlogDisconnects = 0;  // peers that fell too far behind
  std::uint64_t seatsKept = 0;           // lost connections whose seats were kept for a rejoin
  std::uint64_t rejoins = 0;             // seats taken back
  std::uint64_t rejoinsRefused = 0;      // rejoins with a token that named no kept seat
  std::uint64_t spectatorMessages = 0;   // messages of confirmed frames sent to spectators
};

// What an operator's metrics page shows; a copy, readable from any thread.
struct RelayFigures {
  RelayCounters counters;
  std::size_t peers = 0;
  int players = 0;  // introduced peers
  int rooms = 0;
  bool draining = false;
  bool inRegion = false;
  bool directoryReachable = false;
  std::uint64_t directoryErrors = 0;
  double directoryRoundTripSeconds = 0;
};

class Relay {
 public:
  explicit Relay(RelayOptions options = {});
  ~Relay();  // tells every peer that the relay stops
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Binds the listening address. False, with Error() saying why, when it cannot.
  bool Start();
  const std::string& Error() const { return error_; }
  std::uint16_t Port() const;
  std::string ListenAddress() const;  // "host:port" as bound
  std::uint16_t EntryPort() const;    // the shared entry's, 0 when there is none
  // A descriptor of the entry's socket, for the caller to close (-1 without
  // an entry): while it is open the socket keeps its place among those that
  // share the entry, also once this relay has shut down, so that the kernel
  // goes on handing every other player to the relay it has been talking to.
  int DuplicateEntrySocket() const;

  // One pass: waits up to timeoutMs for traffic, handles what arrived (a
  // bounded amount), pushes lobby updates and transmits.
  void Poll(std::uint32_t timeoutMs = 0);
  // Polls until stop becomes true, or, once drain has become true, until
  // the drain is over.
  void Run(const std::atomic<bool>& stop, std::uint32_t sliceMs = 50, const std::atomic<bool>* drain = nullptr);
  // Marks the relay draining: the region places nothing new here, running
  // matches (rooms of two players or more) go on for up to drainSeconds,
  // then Drained() turns true.
  void Drain();
  bool Draining() const { return draining_; }
  bool Drained() const;
  // Disconnects every peer with the shutdown reason and closes the socket.
  void Shutdown();

  // ---- figures ----
  std::size_t ConnectedPeers() const { return peers_.size(); }
  int PlayersOnLabel(std::string_view label) const;
  int RoomsOnLabel(std::string_view label) const;
  const RelayCounters& Counters() const { return counters_; }
  // Any thread: the figures as of the last pass.
  RelayFigures Figures() const;
  // Any thread: able to serve (alone, or in a region whose directory answers).
  bool Ready() const;
  // The socket's system calls (all zero when the relay is not running).
  BatchedSocket::Counters SocketCounters() const { return socket_ ? socket_->Stats() : BatchedSocket::Counters{}; }

 private:
  struct Label;
  struct Room;
  struct Peer {
    ENetPeer* enet = nullptr;
    int id = 0;
    bool introduced = false;
    Label* label = nullptr;
    std::string nickname;
    Room* room = nullptr;
    bool inLobby = false;
    double connectedAt = 0;
    double tokens = 0;
    double refilledAt = 0;
    std::size_t unreliableBytes = 0;  // queued this pass
    bool reliableQueued = false;      // in reliableTouched_
    std::string seatKey;              // its seat's key in seats_, while it has one
    // A spectator watches one room's match (and is no member of it).
    Room* watching = nullptr;
    bool setupSent = false;        // the watched match's setup went out
    std::uint32_t setupMatch = 0;  // of this match
    std::size_t framesSent = 0;    // confirmed frames of it sent
  };
  struct Room {
    std::uint32_t serial = 0;
    std::string name;
    std::uint8_t maxPlayers = 0;  // 0: kMaxRoomPlayers
    bool open = true;
    bool visible = true;
    bool listed = false;         // lobby members last saw it as present
    bool changed = false;        // queued in its label's changed list
    std::vector<Peer*> members;  // in order of entry; the master moves down this list
    Peer* master = nullptr;      // null while the master's seat waits for its player
    std::size_t kept = 0;        // seats of lost players kept for their return
    // The match for its spectators (Spectators.cpp): the log, the member
    // that declared each side (a player id; 0: nobody), and who watches.
    MatchInputLog match;
    int sideOwner[2] = {0, 0};
    std::vector<Peer*> spectators;
  };
  struct Label {
    std::string name;
    int players = 0;
    std::map<std::uint32_t, Room> rooms;  // by serial: creation order
    std::unordered_map<std::string, std::uint32_t> byName;
    std::vector<Peer*> lobby;
    std::vector<std::uint32_t> changed;           // rooms to push to the lobby
    std::vector<std::string> removedListed;       // listed rooms that are gone
    bool queued = false;                          // in dirtyLabels_
    std::map<std::string, DirectoryRoom> remote;  // other nodes' rooms as this lobby last saw them
  };

  void HandleConnect(ENetPeer* enet, double now);
  void HandleReceive(Peer& peer, const ENetPacket& packet, double now);
  void RemovePeer(ENetPeer* enet);
  void Violation(Peer& peer, std::string_view why);
  bool TakeToken(Peer& peer, double now);

  void OnHello(Peer& peer, const realtime::wire::Hello& hello);
  void OnJoinLobby(Peer& peer);
  void OnLeaveLobby(Peer& peer);
  void OnCreateRoom(Peer& peer, const realtime::wire::CreateRoom& create);
  void OnJoinRoom(Peer& peer, const realtime::wire::JoinRoom& join);
  void OnJoinRandomRoom(Peer& peer);
  void CreateHere(Peer& peer, std::optional<std::string> name, std::uint8_t maxPlayers, bool open, bool visible);
  void JoinHere(Peer& peer, std::string_view name, realtime::wire::Operation operation);
  void OnSetRoomFlags(Peer& peer, const realtime::wire::SetRoomFlags& flags);
  void OnSetNickname(Peer& peer, const realtime::wire::SetNickname& change);
  void OnRaiseEvent(Peer& peer, const realtime::wire::RaiseEvent& event, bool reliable);
  void OnStatsRequest(Peer& peer);

  // ---- spectators (Spectators.cpp) ----
  void OnMatchBegin(Peer& peer, const realtime::wire::MatchBegin& begin);
  void OnMatchInputs(Peer& peer, const realtime::wire::MatchInputs& inputs);
  bool ClaimSide(Peer& peer, int side);
  void OnWatchRoom(Peer& peer, const realtime::wire::WatchRoom& watch);
  void WatchHere(Peer& peer, std::string_view name);
  // Ends a spectator's watch; tells it so when tell is set.
  void StopWatching(Peer& peer, bool tell);
  // Before a room goes: its spectators are told that nothing more comes.
  void EndWatches(Room& room);
  void ReleaseSide(Peer& peer);
  // Each pass: what spectators have not been sent yet, as far as their
  // backlog allows, so that a late one catches up without being let go.
  void PumpSpectators();
  std::vector<Peer*> spectators_;  // every watching peer

  static Peer* PeerOf(ENetPeer* enet);
  // Queues a packet for each peer within its bounds; frees it when none took
  // it. Returns the number of peers it was queued for.
  std::size_t Deliver(std::span<ENetPeer* const> to, ENetPacket* packet, bool reliable);
  void Deliver(ENetPeer* to, bool reliable);  // the message finished in fbb_
  static std::size_t ReliableBacklog(const ENetPeer& enet);
  // Serves one host: one read of its socket, then the events it brought.
  // Returns the datagrams read; counts the events into handled.
  std::uint32_t Serve(ENetHost& host, std::uint32_t timeoutMs, int& handled);
  void EndPassAccounting();
  void PublishFigures();

  void Refuse(Peer& peer, realtime::wire::Operation operation, realtime::protocol::ErrorCode code);
  void EnterRoom(Peer& peer, Room& room, bool created);
  void LeaveRoom(Peer& peer, bool tellLeaver);
  void RemoveFromLobby(Peer& peer);
  void MarkChanged(Label& label, Room& room);
  void QueueLabel(Label& label);
  struct ListedRoom {
    std::string_view name;
    std::uint8_t playerCount = 0;
    std::uint8_t maxPlayers = 0;
    bool open = false;
    bool visible = false;
    bool removed = false;
    std::uint8_t spectators = 0;
    bool watchOnly = false;  // hidden, listed for its match's spectators
  };
  // A hidden room is listed for spectators once its match has begun.
  static bool WatchOnly(const Room& room) { return !room.visible && room.match.Setup().has_value(); }
  void SendRoomList(std::span<ENetPeer* const> recipients, std::span<const ListedRoom> rooms, bool full);
  void PushLobbyUpdates();
  void DropSilentPeers(double now);
  void FitPeerWindow();
  void ConfigureHost(ENetHost& host);
  bool StartEntry();
  std::string UniqueRoomName(const Label& label);
  static std::size_t Capacity(const Room& room);

  void Log(std::string_view line) const;
  double Now() const;

  // ---- seats kept for a rejoin (Rejoin.cpp) ----
  // One player's place in a room. Only a hash of its token is kept, so the
  // relay's memory holds nothing that would let anyone take the seat.
  struct Seat {
    std::string label;
    std::uint32_t room = 0;  // serial
    int playerId = 0;
    std::string nickname;
    bool master = false;       // was the room's master when its player was lost
    ENetPeer* enet = nullptr;  // its player's connection; null while the seat waits
    double keptUntil = 0;      // while it waits
  };
  static std::size_t Occupied(const Room& room) { return room.members.size() + room.kept; }
  void GiveSeatToken(Peer& peer, Room& room);
  // The peer's connection is lost: keeps its seat (true) when its room has
  // another player in it; the peer is then out of the room unseen by the others.
  bool KeepSeat(Peer& peer);
  double SilentSeconds(const ENetPeer& enet) const;  // since ENet last heard from it
  void ForgetSeat(Peer& peer);
  void OnRejoin(Peer& peer, const realtime::wire::Rejoin& rejoin);
  void RefuseRejoin(Peer& peer);
  // Seats whose time ran out are given up (the others are told the player
  // left), and players in a match that ENet has heard nothing from (not even
  // an acknowledgement) for the whole window are let go.
  void ExpireSeats(double now);
  void ReleaseSeat(const std::string& key);

  // ---- region (RelayRegion.cpp) ----
  bool StartRegion();
  void RegionTick(double now);
  void PublishState(double now, bool soon = false);
  void NoticePause(double now);
  void OnNodes(std::vector<DirectoryNode> nodes);
  void LeaveRegion();
  const std::string& NodeName() const { return options_.region->directory.node; }
  bool IsGeneratedName(std::string_view name) const;
  Peer* Find(ENetPeer* enet, int id) const;  // the peer, if it is still the one that asked
  void ClaimAndCreate(Peer& peer, TicketGrant grant);
  void LookUpRoom(Peer& peer, std::string name);
  void Redeem(Peer& peer, const TicketGrant& grant);
  void PushRemoteRooms(Label& label);
  std::map<std::string, DirectoryRoom> RemoteRooms(std::string_view label) const;
  // Where a new room goes: null when here. Nodes that drain or whose lease
  // is close to running out take nothing new.
  const DirectoryNode* LeastLoadedNode() const;
  bool Placeable(const DirectoryNode& node) const;
  void Redirect(Peer& peer, const DirectoryNode& node, TicketGrant grant);
  void RedeemTicket(Peer& peer, const realtime::wire::Hello& hello);

  RelayOptions options_;
  std::string error_;
  realtime::protocol::EnetLibrary enet_;
  std::unique_ptr<ENetHost, realtime::protocol::HostDeleter> host_;
  std::optional<BatchedSocket> socket_;  // the host's socket, read and written in batches
  std::size_t allocatedPeers_ = 0;       // slots the host was made with; ENet sees a window of them
  // The entry shared with the node's other relays, when there is one: a host
  // of its own, served in the same pass, its peers among peers_ like any.
  struct Entry {
    Entry() : allocatedPeers(0) {}  // declared, so that it is known while the class is still incomplete
    std::unique_ptr<ENetHost, realtime::protocol::HostDeleter> host;
    std::optional<BatchedSocket> socket;
    std::size_t allocatedPeers;
  };
  std::optional<Entry> entry_;
  std::unordered_map<ENetPeer*, Peer> peers_;
  std::unordered_map<std::string, std::unique_ptr<Label>> labels_;
  std::vector<Label*> dirtyLabels_;           // labels with lobby updates to push or that may be empty
  std::vector<ENetPeer*> recipients_;         // reused for every broadcast
  std::vector<ENetPeer*> unreliableTouched_;  // peers given unreliable packets this pass
  std::vector<ENetPeer*> reliableTouched_;    // peers given reliable packets this pass
  int nextPlayerId_ = 1;
  std::uint32_t nextRoomSerial_ = 1;
  std::uint64_t nextRoomName_ = 1;
  double nextSilentCheckAt_ = 0;
  RelayCounters counters_;
  std::uint32_t lastPassDatagrams_ = 0;
  std::unique_ptr<DirectoryLink> directory_;
  std::vector<DirectoryNode> region_;  // live nodes as last read, this one included
  double nextPublishAt_ = 0;
  bool roomsCreated_ = false;  // this pass: published soon, so that the region finds them
  std::vector<std::pair<std::string, std::string>> releasedNames_;  // named rooms ended since the last publication
  std::uint64_t nextNonce_ = 0;
  std::unordered_map<std::string, std::uint64_t> redeemedTickets_;  // signature -> expiry (Unix ms)
  std::map<std::string, std::size_t> placedSinceRefresh_;           // rooms sent to each node since region_ was read
  std::size_t claimsForHere_ = 0;  // rooms to be made here once their names are claimed
  double lastPassAt_ = 0;
  // After this node was paused, what its peers sent before the pause arrives
  // at once: a room counts as heard from only by what comes after this time
  // (ENet's clock), until heardAfterUntil_.
  enet_uint32 heardAfter_ = 0;
  double heardAfterUntil_ = 0;
  bool draining_ = false;
  double drainUntil_ = 0;
  std::unordered_map<std::string, Seat> seats_;  // by the SHA-256 of the seat's token
  double nextSeatCheckAt_ = 0;
  std::atomic<bool> started_{false};
  mutable std::mutex figuresMutex_;
  RelayFigures figures_;
  flatbuffers::FlatBufferBuilder fbb_;  // reused for every message built
};

}  // namespace relay
