#pragma once
// The region's directory of relay nodes, kept in Redis: which nodes are alive
// (each under a lease it renews), how loaded each is, which rooms each holds,
// which node holds a room of a given name and which tickets were redeemed.
// Every call is a short blocking round trip: only the relay's directory
// thread (DirectoryLink) calls it, never the forwarding thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;
struct redisReply;

namespace relay {

class LocalDirectory;

struct DirectoryOptions {
  // Redis servers, "host:port", tried in turn: when one cannot be reached
  // the next is asked.
  std::vector<std::string> addresses;
  std::string password;  // Redis AUTH; empty: none
  std::string region = "default";
  std::string node;           // this node's name in the region
  std::string publicAddress;  // where clients reach this node, "host:port"
  double leaseSeconds = 3.0;  // a node not heard from for this long is gone, with its rooms
  // Set: the region lives in this process (the threads of one node) and
  // the addresses are not used.
  std::shared_ptr<LocalDirectory> local;
};

struct DirectoryRoom {
  std::string label;
  std::string name;
  std::uint8_t playerCount = 0;
  std::uint8_t maxPlayers = 0;
  bool open = true;
  bool visible = true;
  std::uint8_t spectators = 0;
  bool watchOnly = false;  // hidden, listed for its match's spectators
};

struct DirectoryNode {
  std::string name;
  std::string address;
  int peers = 0;
  bool draining = false;        // places nothing new: its matches finish, then it leaves
  double leaseLeftSeconds = 0;  // until its entry expires unless it renews it
  std::map<std::string, int> playersByLabel;
  std::vector<DirectoryRoom> rooms;
};

// What a node publishes of itself at each renewal: all of it, every time, so
// that whatever lapsed while the node was out of reach is back at once and
// whatever it no longer holds is gone.
struct NodeState {
  int peers = 0;
  bool draining = false;
  std::map<std::string, int> playersByLabel;
  std::vector<DirectoryRoom> rooms;
  // Names of rooms this node held and has given up since the last renewal.
  std::vector<std::pair<std::string, std::string>> released;
  std::chrono::steady_clock::time_point madeAt = std::chrono::steady_clock::now();
};

enum class Claim { Taken, Claimed, Unreachable };

class Directory {
 public:
  explicit Directory(DirectoryOptions options);
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  const DirectoryOptions& Options() const { return options_; }
  // Nothing when an address is not "host:port".
  static std::optional<std::string> CheckAddresses(const std::vector<std::string>& addresses);

  // Opens a link to the first server that answers (and takes the password).
  // False, with LastError() set, when none does.
  bool Connect();
  const std::string& LastError() const { return lastError_; }

  // Publishes the node's whole state under its lease: its entry, its rooms,
  // and the names of its rooms, except names another node holds.
  bool Publish(const NodeState& state);

  // Takes a room name chosen by a player for `node`, for one lease (the
  // node's renewals keep it from then on).
  Claim ClaimRoomName(std::string_view label, std::string_view room, std::string_view node);
  // The node that holds the room and its public address; nothing when no node
  // does; an unreachable directory sets `reached` false.
  std::optional<std::pair<std::string, std::string>> RoomNode(std::string_view label, std::string_view room,
                                                              bool& reached);
  // Records a ticket as redeemed until it expires. Taken: it was redeemed before.
  Claim RedeemTicket(std::string_view id, std::uint64_t expiresUnixMs);

  // Every node of the region whose lease runs, this one included, with its rooms.
  std::optional<std::vector<DirectoryNode>> LiveNodes();

  // A node that stops on purpose takes its entries out at once instead of
  // leaving them to its lease.
  void Leave(const std::vector<std::pair<std::string, std::string>>& rooms);

  // Round trips that failed, and the time the last one took.
  std::uint64_t Errors() const { return errors_; }
  double LastRoundTripSeconds() const { return lastRoundTrip_; }

 private:
  struct ReplyDeleter {
    void operator()(redisReply* reply) const;
  };
  using Reply = std::unique_ptr<redisReply, ReplyDeleter>;
  // One command, arguments binary-safe; null on failure (the link is then reopened next time).
  Reply Command(const std::vector<std::string>& args);
  bool Pipeline(const std::vector<std::vector<std::string>>& commands, std::vector<Reply>* replies = nullptr);
  bool Open(const std::string& address);
  std::string Key(std::string_view what) const;
  std::string LeaseMs() const;

  DirectoryOptions options_;
  struct ContextDeleter {
    void operator()(redisContext* context) const;
  };
  std::unique_ptr<redisContext, ContextDeleter> context_;
  std::size_t nextAddress_ = 0;  // the server to try first when the link is reopened
  // After a failure calls fail at once for a while, so that an unreachable
  // directory is not asked again on every call.
  std::chrono::steady_clock::time_point retryAt_{};
  std::string lastError_;
  std::uint64_t errors_ = 0;
  double lastRoundTrip_ = 0;
};

// "label\x1froom": labels and room names never hold control characters.
std::string RoomField(std::string_view label, std::string_view room);

}  // namespace relay
